#include "commands/app/DialogHandlers.h"

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"
#include "commands/app/AudioProcessorManagerNativeCommandHandler.h"
#include "commands/app/HttpClient.h"
#include "commands/app/Settings.h"

namespace ov::commands {

using json::member;
using json::str;

// ---- file chooser -------------------------------------------------------------------------------

bool FileSystemNativeCommandHandler::isAcceptableFilter(const std::string& filter) {
  if (filter.size() > 1024) return false;
  for (unsigned char c : filter)
    if (c < 0x20 || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

FileSystemNativeCommandHandler::FileSystemNativeCommandHandler(std::shared_ptr<IFileDialogs> dialogs,
                                                               MessageThreadRun run,
                                                               std::function<bool()> isMessageThread)
    : m_dialogs(std::move(dialogs)), m_run(std::move(run)), m_isMessageThread(std::move(isMessageThread)) {
  setCommands({{"showMultipleFileChooser", [this](NativeContext& c) {
                  const std::string start = str(member(c.params, "filePath"));
                  const std::string filter = str(member(c.params, "filter"));
                  if (!isAcceptableFilter(filter) || (!start.empty() && start[0] != '/')) {
                    OVLOG(OV_LOG_ERR, "fail to open FileChooser: %s", "refused start location or filter");
                    return;
                  }
                  if (!m_isMessageThread()) {
                    Json::Value result;
                    if (m_run(c.params, result)) c.result = result;
                    return;
                  }
                  Json::Value result;
                  auto show = [&] {
                    auto files = m_dialogs->chooseFiles("Choose file to open", start, filter);
                    if (!files) {
                      OVLOG(OV_LOG_ERR, "fail to open FileChooser: %s", start.c_str());
                      return;
                    }
                    result = Json::Value(Json::arrayValue);
                    for (const auto& f : *files) result.append(f);
                    OVLOG(OV_LOG_LOG, "files: %s", result.toStyledString().c_str());
                  };
                  show();
                  c.result = result;
                }}});
}

// ---- social login -------------------------------------------------------------------------------

FacebookNativeCommandHandler::FacebookNativeCommandHandler(IAppHost& host, DialogFactory factory)
    : m_host(host), m_factory(std::move(factory)) {
  setCommands({{"Login", [this](NativeContext& c) {
                  OVLOG(OV_LOG_FUNC_FLOW, "--->\t%s", "Login");
                  const int id = json::integer(member(c.params, "deferredId"));
                  if (c.webview) m_host.postScript("Native.keepPromise(" + std::to_string(id) + ")");
                  if (m_dialog) {
                    m_dialog->toFront();  // the first request's promise is still the one answered
                  } else {
                    m_base = Services::userCenter();
                    const std::string url = m_base + "auth/facebook";
                    OVLOG(OV_LOG_LOG, "fb JWT login url:%s", url.c_str());
                    m_promiseId = id;
                    m_post = c.webview ? m_host.scriptPoster() : IAppHost::ScriptPoster();
                    m_closing.reset();
                    m_dialog = m_factory(url);
                  }
                  OVLOG(OV_LOG_FUNC_FLOW, "<---\t%s", "Login");
                }}});
}

std::string FacebookNativeCommandHandler::tokenFrom(const std::string& url, const std::string& serviceBase) {
  // The service's origin: scheme, host and port of its base address.
  const size_t hostStart = serviceBase.find("://");
  if (serviceBase.rfind("https://", 0) != 0 || hostStart == std::string::npos) return {};
  const size_t hostEnd = serviceBase.find('/', hostStart + 3);
  const std::string origin = serviceBase.substr(0, hostEnd);
  if (url.compare(0, origin.size(), origin) != 0) return {};
  if (url.size() > origin.size() && url[origin.size()] != '/' && url[origin.size()] != '?' && url[origin.size()] != '#')
    return {};  // a longer host name that starts like the service's
  const size_t q = url.find_first_of("?#", origin.size());
  if (q == std::string::npos) return {};
  std::string rest = url.substr(q + 1);
  // Both the query and a fragment may carry it; a trailing "#_=_" is the service's marker.
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t end = rest.find_first_of("&#?", pos);
    if (end == std::string::npos) end = rest.size();
    const std::string pair = rest.substr(pos, end - pos);
    if (pair.rfind("token=", 0) == 0) {
      std::string token = pair.substr(6);
      bool ok = !token.empty();
      for (unsigned char c : token) ok = ok && (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '%' || c == '+' || c == '/' || c == '=');
      return ok ? token : std::string();
    }
    pos = end + 1;
  }
  return {};
}

void FacebookNativeCommandHandler::answer(const char* action, const Json::Value& data) {
  if (m_post) m_post(promiseActionScript(action, m_promiseId, data));
}

void FacebookNativeCommandHandler::onPageLoaded(const std::string& url) {
  OVLOG(OV_LOG_FUNC_FLOW, "--->\t%s", "onPageLoaded");
  if (!m_dialog) return;
  // The address is logged without its query and fragment, which may hold the token.
  const std::string shown = url.substr(0, url.find_first_of("?#"));
  OVLOG(OV_LOG_LOG, "on page load. URL:%s", shown.c_str());
  Json::Value data(Json::objectValue);
  data["url"] = shown;
  const std::string token = tokenFrom(url, m_base);
  if (!token.empty()) {
    OVLOG(OV_LOG_INF, "The login token arrived");
    data["token"] = token;
    answer("resolve", data);
    m_dialog->closeSoon();
    m_closing = std::move(m_dialog);
  } else if (url.find("login.php") != std::string::npos) {
    m_dialog->setOpaque();
    OVLOG(OV_LOG_INF, "This is login page. because user hasn't login");
  } else if (url.find("dialog/oauth") != std::string::npos) {
    m_dialog->setOpaque();
    OVLOG(OV_LOG_LOG, "This is Auth page,asking user to autherize");
  } else if (url.find("error_code=") != std::string::npos) {
    OVLOG(OV_LOG_ERR, "This is Error page. maybe user press cancel button");
    answer("reject", data);
    m_dialog->closeSoon();
    m_closing = std::move(m_dialog);
  } else if (url.find("about:blank") != std::string::npos) {
    OVLOG(OV_LOG_ERR, "empty page, do nothing");
  } else {
    OVLOG(OV_LOG_ERR, "unknown page.... some thing wrong.");
    m_dialog->setOpaque();
  }
  OVLOG(OV_LOG_FUNC_FLOW, "<---\t%s", "onPageLoaded");
}

void FacebookNativeCommandHandler::onCloseButton() {
  if (!m_dialog) return;
  Json::Value data(Json::objectValue);
  data["errorType"] = "pressCloseButton";
  answer("reject", data);
  m_dialog.reset();
}

// ---- inter-process -------------------------------------------------------------------------------

IPCNativeCommandHandler::IPCNativeCommandHandler() {
  setCommands({{"SavePreset", [](NativeContext& c) {
                  OVLOG(OV_LOG_LOG, "uuid = %s", c.params.toStyledString().c_str());
                  c.result = Json::Value(Json::objectValue);
                }}});
}

// ---- music page ----------------------------------------------------------------------------------

std::pair<std::string, std::string> MusicPageNativeCommandHandler::splitUrl(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t slash = url.find('/', start);
  if (slash == std::string::npos) return {url, ""};
  return {url.substr(0, slash) + "/", url.substr(slash + 1)};
}

std::string MusicPageNativeCommandHandler::jsonOrEmpty(const std::string& text) {
  Json::CharReaderBuilder b;
  b["strictRoot"] = false;
  b["failIfExtra"] = true;
  b["stackLimit"] = 1000;
  Json::Value v;
  std::string errs;
  try {
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    if (r->parse(text.data(), text.data() + text.size(), &v, &errs) && !text.empty()) return text;
  } catch (...) {
  }
  return {};
}

MusicPageNativeCommandHandler::MusicPageNativeCommandHandler(IAppHost& host) : m_host(host) {
  setCommands({{"QueryByURL", [this](NativeContext& c) {
                  const std::string promiseId = str(member(c.params, "promiseId"));
                  const std::string url = str(member(c.params, "url"));
                  auto [base, path] = splitUrl(url);
                  if (!m_connection || m_connection->base() != base)
                    m_connection = std::make_unique<AsyncCurlConnectionHandler>(base);
                  m_connection->resource = path;
                  IAppHost::ScriptPoster post = m_host.scriptPoster();
                  m_connection->Perform([post, promiseId](const std::string& body) {
                    const std::string text = jsonOrEmpty(body);
                    Json::Value v;
                    const bool has = !text.empty() && json::parseQuiet(text, v);
                    post(resolvePromiseScript(promiseId, v, has));
                  });
                }}});
}

MusicPageNativeCommandHandler::~MusicPageNativeCommandHandler() = default;

}  // namespace ov::commands
