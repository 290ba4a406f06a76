// The bundle's page helper: shows one URL in a WebKit2GTK view inside a GtkPlug (XEmbed) and
// prints "PLUG <window id>" on stdout so that the plug-in embeds it. It ends when its stdin (the
// plug-in's pipe) closes or says "quit", or when the plug-in's process is gone.
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

pid_t gParent = 0;

void openExternal(const char* uri) {
  if (!uri) return;
  const std::string u = uri;
  if (u.rfind("http://", 0) != 0 && u.rfind("https://", 0) != 0) return;
  for (unsigned char c : u)
    if (c < 0x21 || c == 0x7f) return;
  std::vector<std::string> args = {"xdg-open", u};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) == 0) g_child_watch_add(pid, [](GPid p, gint, gpointer) { g_spawn_close_pid(p); }, nullptr);
}

// The location the view keeps to: the start URL up to its last "/" (the page folder, which on
// the plug-in's page server includes the secret segment).
std::string gHome;

gboolean onPolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string u = uri ? uri : "";
    // Pages outside the editor's own location go to the user's browser, never into the view.
    if (!gHome.empty() && u.rfind(gHome, 0) != 0 && u != "about:blank") {
      if (webkit_navigation_action_is_user_gesture(action)) openExternal(uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(req);
    const std::string u = uri ? uri : "";
    // A link with a target of its own goes to the user's browser; the page's own window
    // request for one of its pages loads in place.
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED && !gHome.empty() &&
        u.rfind(gHome, 0) == 0)
      webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    else
      openExternal(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

gboolean onStdin(GIOChannel* ch, GIOCondition cond, gpointer) {
  if (cond & (G_IO_HUP | G_IO_ERR | G_IO_NVAL)) {
    gtk_main_quit();
    return FALSE;
  }
  gchar* line = nullptr;
  gsize len = 0;
  const GIOStatus st = g_io_channel_read_line(ch, &line, &len, nullptr, nullptr);
  if (st == G_IO_STATUS_EOF || st == G_IO_STATUS_ERROR) {
    g_free(line);
    gtk_main_quit();
    return FALSE;
  }
  if (line && std::strncmp(line, "quit", 4) == 0) gtk_main_quit();
  g_free(line);
  return TRUE;
}

// Inside some hosts' nested embedding the view is not told of its own damage and would show
// stale content until the next input event: redraw it a few times a second.
gboolean redraw(gpointer view) {
  gtk_widget_queue_draw(GTK_WIDGET(view));
  return TRUE;
}

gboolean watchParent(gpointer) {
  if (gParent > 0 && getppid() != gParent) {
    gtk_main_quit();
    return FALSE;
  }
  return TRUE;
}

// The first line of stdin: "URL <url>". Read byte by byte so nothing after it is consumed.
std::string readUrlLine() {
  std::string line;
  char c;
  while (line.size() < 65536) {
    const ssize_t r = read(0, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || c == '\n') break;
    line += c;
  }
  return line.rfind("URL ", 0) == 0 ? line.substr(4) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  std::string url;
  bool ownWindow = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--url") && i + 1 < argc) url = argv[++i];
    else if (!std::strcmp(argv[i], "--url-stdin")) url = readUrlLine();
    else if (!std::strcmp(argv[i], "--parent-pid") && i + 1 < argc) gParent = static_cast<pid_t>(std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--window")) ownWindow = true;
  }
  if (url.empty()) {
    std::fprintf(stderr, "usage: %s (--url URL | --url-stdin) [--parent-pid PID] [--window]\n", argv[0]);
    return 2;
  }
  const int report = dup(1);  // where the window id goes
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0 || url.rfind("file:///", 0) == 0) {
    const size_t q = url.find_first_of("?#");
    gHome = url.substr(0, url.rfind('/', q == std::string::npos ? std::string::npos : q) + 1);
  }
  if (gParent > 0 && getppid() != gParent) return 0;
  // A plain X server (tests, remote desktops) has no GL for WebKit's compositor.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  if (geteuid() == 0) setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 0);
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);

  GtkWidget* top = ownWindow ? gtk_window_new(GTK_WINDOW_TOPLEVEL) : gtk_plug_new(0);
  if (ownWindow) gtk_window_set_default_size(GTK_WINDOW(top), 860, 650);
  g_signal_connect(top, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_user_agent_with_application_details(settings, "ZEMA FX", "1.0 (Desktop)");
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The page's console on stderr, for diagnosing a page.
  if (std::getenv("OV_PAGEHOST_CONSOLE")) {
    dup2(2, 1);  // WebKit writes the console to stdout; the report keeps its own descriptor
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  }
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onPolicy), nullptr);
  gtk_container_add(GTK_CONTAINER(top), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  gtk_widget_show_all(top);

  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR | G_IO_NVAL), onStdin, nullptr);
  g_timeout_add(500, watchParent, nullptr);
  if (!ownWindow) g_timeout_add(100, redraw, view);

  const unsigned long id = ownWindow ? GDK_WINDOW_XID(gtk_widget_get_window(top))
                                     : static_cast<unsigned long>(gtk_plug_get_id(GTK_PLUG(top)));
  dprintf(report, "PLUG %lu\n", id);
  gtk_main();
  return 0;
}
