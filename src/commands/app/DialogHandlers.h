#pragma once
// The handlers behind the platform's dialogs and the outside channels: file chooser, social
// login, inter-process preset request and the music page's address query. Dialogs are behind
// interfaces, so tests replace them.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/NativeCommandHandler.h"
#include "commands/app/AppHost.h"

namespace ov::commands {

class AsyncCurlConnectionHandler;

// ---- file chooser -------------------------------------------------------------------------------
class IFileDialogs {
public:
  virtual ~IFileDialogs() = default;
  // Modal open dialog for several files; nullopt when cancelled.
  virtual std::optional<std::vector<std::string>> chooseFiles(const std::string& title, const std::string& start,
                                                              const std::string& filter) = 0;
};

class FileSystemNativeCommandHandler : public NativeCommandHandler {
public:
  // Runs the whole command again on the message thread and waits (the editor's synchronous
  // call, "FileSystem.showMultipleFileChooser"); false when it did not run. The dialog is only
  // shown on the message thread.
  using MessageThreadRun = std::function<bool(const Json::Value& params, Json::Value& result)>;
  FileSystemNativeCommandHandler(std::shared_ptr<IFileDialogs> dialogs, MessageThreadRun runOnMessageThread,
                                 std::function<bool()> isMessageThread);
  // A filter of wildcard patterns only ("*.wav;*.aif"), no path separators or control bytes.
  static bool isAcceptableFilter(const std::string& filter);

private:
  std::shared_ptr<IFileDialogs> m_dialogs;
  MessageThreadRun m_run;
  std::function<bool()> m_isMessageThread;
};

// ---- social login -------------------------------------------------------------------------------
class ILoginDialog {
public:
  virtual ~ILoginDialog() = default;
  virtual void toFront() = 0;
  virtual void setOpaque() = 0;
  // Ends the dialog later, outside the page-load callback.
  virtual void closeSoon() = 0;
};

class FacebookNativeCommandHandler : public NativeCommandHandler {
public:
  // Opens the dialog on the address; the handler's onPageLoaded/onClose get its events.
  using DialogFactory = std::function<std::unique_ptr<ILoginDialog>(const std::string& url)>;
  FacebookNativeCommandHandler(IAppHost& host, DialogFactory factory);

  // Events of the open dialog (message thread).
  void onPageLoaded(const std::string& url);
  void onCloseButton();
  bool dialogOpen() const { return m_dialog != nullptr; }

  // The token of a loaded address: only from the service's https origin and only the "token"
  // query (or fragment) value, with a trailing "#_=_" removed. Empty when there is none.
  static std::string tokenFrom(const std::string& url, const std::string& serviceBase);

private:
  void answer(const char* action, const Json::Value& data);
  IAppHost& m_host;
  DialogFactory m_factory;
  std::unique_ptr<ILoginDialog> m_dialog;
  std::unique_ptr<ILoginDialog> m_closing;
  IAppHost::ScriptPoster m_post;
  std::string m_base;
  int m_promiseId = -1;
};

// ---- inter-process -------------------------------------------------------------------------------
class IPCNativeCommandHandler : public NativeCommandHandler {
public:
  IPCNativeCommandHandler();
};

// ---- music page ----------------------------------------------------------------------------------
class MusicPageNativeCommandHandler : public NativeCommandHandler {
public:
  explicit MusicPageNativeCommandHandler(IAppHost& host);
  ~MusicPageNativeCommandHandler() override;
  static std::pair<std::string, std::string> splitUrl(const std::string& url);
  // The reply text when it is one JSON value, else empty.
  static std::string jsonOrEmpty(const std::string& text);
  const AsyncCurlConnectionHandler* connection() const { return m_connection.get(); }

private:
  IAppHost& m_host;
  std::unique_ptr<AsyncCurlConnectionHandler> m_connection;
};

}  // namespace ov::commands
