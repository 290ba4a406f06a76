#pragma once
// A window of its own that shows a sign-in service's pages (https only) in the page helper and
// reports every address it loads, so that the caller can pick the login result out of them.
#include <functional>
#include <memory>
#include <string>

namespace ov::webhost {

class HelperProcess;

class LoginWindow {
public:
  // Both callbacks run on the message thread and never after this object is gone. onClosed
  // comes once, when the helper ends (the user closed the window, or it could not start).
  LoginWindow(const std::string& url, std::function<void(const std::string&)> onLoaded, std::function<void()> onClosed);
  ~LoginWindow();

  bool running() const;
  void toFront();
  // The window starts see-through (the service may sign the user in without asking); a page
  // that asks for input makes it visible.
  void setOpaque();
  // Asks the helper to close its window; onClosed follows.
  void close();

private:
  std::shared_ptr<int> alive_;
  std::unique_ptr<HelperProcess> helper_;
};

}  // namespace ov::webhost
