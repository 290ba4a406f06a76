/*
 * Starts the page helper in login mode and turns its "LOADED" lines and its end into callbacks on
 * the message thread. Each callback first checks a weak reference to alive_, so one that is still
 * queued when the window is destroyed does nothing.
 */
#include "platform/webhost/LoginWindow.h"

#include <unistd.h>

#include <juce_events/juce_events.h>

#include "app/Log.h"
#include "platform/webhost/HelperProcess.h"
#include "platform/webhost/PageHostWebview.h"

namespace ov::webhost {

LoginWindow::LoginWindow(const std::string& url, std::function<void(const std::string&)> onLoaded,
                         std::function<void()> onClosed)
    : alive_(std::make_shared<int>(0)) {
  std::weak_ptr<int> alive = alive_;
  auto loaded = std::make_shared<std::function<void(const std::string&)>>(std::move(onLoaded));
  auto closed = std::make_shared<std::function<void()>>(std::move(onClosed));
  auto ended = [alive, closed] {
    juce::MessageManager::callAsync([alive, closed] {
      if (alive.lock() && *closed) (*closed)();
    });
  };
  const std::string path = PageHostWebview::helperPath();
  if (path.empty() || !PageHostWebview::helperWanted()) {
    OVLOG(OV_LOG_ERR, "login window: no page helper or no display");
    // The caller hears of the failure through onClosed too. It arrives through callAsync, so never
    // from inside the constructor.
    ended();
    return;
  }
  helper_ = std::make_unique<HelperProcess>(
      path, std::vector<std::string>{"--login", "--parent-pid", std::to_string(::getpid())}, url,
      [alive, loaded](const std::string& line) {
        // The marker with its space is seven characters long, so the rest of the line is the
        // address; other lines are ignored.
        if (line.rfind("LOADED ", 0) != 0) return;
        const std::string u = line.substr(7);
        juce::MessageManager::callAsync([alive, loaded, u] {
          if (alive.lock() && *loaded) (*loaded)(u);
        });
      },
      ended);
}

LoginWindow::~LoginWindow() {
  alive_.reset();  // queued callbacks now do nothing
  helper_.reset();
}

// False as well when the constructor started no helper.
bool LoginWindow::running() const { return helper_ && helper_->running(); }
void LoginWindow::toFront() {
  if (helper_) helper_->send("front");
}
void LoginWindow::setOpaque() {
  if (helper_) helper_->send("opaque");
}
void LoginWindow::close() {
  if (helper_) helper_->send("quit");
}

}  // namespace ov::webhost
