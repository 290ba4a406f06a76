// The bundle's page helper: shows one URL in a WebKit2GTK view inside a GtkPlug (XEmbed) and
// prints "PLUG <window id>" on stdout so that the plug-in embeds it. It ends when its stdin (the
// plug-in's pipe) closes or says "quit", or when the plug-in's process is gone.
// With --login it is a sign-in window of its own instead: https pages only, hidden until told
// "opaque" (or "front"), printing "LOADED <address>" each time a page has loaded.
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
bool gLogin = false;
GtkWidget* gTop = nullptr;
int gReport = -1;

bool isHttps(const std::string& u) { return u.rfind("https://", 0) == 0; }

// Sign-in mode keeps to https pages; everything else is refused, never handed to a browser.
gboolean onLoginPolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string u = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (isHttps(u)) webkit_web_view_load_uri(view, uri);  // the service's pop-up loads in place
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!isHttps(u) && u != "about:blank") {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void onLoginLoad(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  std::string u = uri ? uri : "";
  for (char& c : u)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';  // one report per line
  dprintf(gReport, "LOADED %s\n", u.c_str());
}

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
  if (gLogin && gTop && line && (std::strncmp(line, "opaque", 6) == 0 || std::strncmp(line, "front", 5) == 0)) {
    gtk_widget_show_all(gTop);
    if (line[0] == 'f') gtk_window_present(GTK_WINDOW(gTop));
  }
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
    else if (!std::strcmp(argv[i], "--login")) gLogin = ownWindow = true;
  }
  if (gLogin && !isHttps(url)) {
    std::fprintf(stderr, "%s: a sign-in window shows https pages only\n", argv[0]);
    return 2;
  }
  if (url.empty()) {
    std::fprintf(stderr, "usage: %s (--url URL | --url-stdin) [--parent-pid PID] [--window | --login]\n", argv[0]);
    return 2;
  }
  const int report = dup(1);  // where the window id goes
  gReport = report;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (!gLogin && (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0 || url.rfind("file:///", 0) == 0)) {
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
  if (ownWindow) gtk_window_set_default_size(GTK_WINDOW(top), gLogin ? 640 : 860, gLogin ? 720 : 650);
  if (gLogin) gtk_window_set_title(GTK_WINDOW(top), "Sign in");
  gTop = top;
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
  g_signal_connect(view, "decide-policy", G_CALLBACK(gLogin ? onLoginPolicy : onPolicy), nullptr);
  if (gLogin) g_signal_connect(view, "load-changed", G_CALLBACK(onLoginLoad), nullptr);
  gtk_container_add(GTK_CONTAINER(top), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  if (gLogin) gtk_widget_show(view);  // the window itself waits for "opaque"
  else gtk_widget_show_all(top);

  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR | G_IO_NVAL), onStdin, nullptr);
  g_timeout_add(500, watchParent, nullptr);
  if (!ownWindow) g_timeout_add(100, redraw, view);

  if (!gLogin) {
    const unsigned long id = ownWindow ? GDK_WINDOW_XID(gtk_widget_get_window(top))
                                       : static_cast<unsigned long>(gtk_plug_get_id(GTK_PLUG(top)));
    dprintf(report, "PLUG %lu\n", id);
  }
  gtk_main();
  return 0;
}
