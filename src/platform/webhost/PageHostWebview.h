#pragma once
// IWebview on the loopback page server: the page is served by PageServer and shown by the
// WebKit2GTK helper program of the bundle, embedded into the parent component with XEmbed.
#include <atomic>
#include <memory>
#include <string>

#include "platform/webhost/IWebview.h"
#include "platform/webhost/PageServer.h"

namespace ov::webhost {

class HelperProcess;

class PageHostWebview : public IWebview {
public:
  PageHostWebview();
  ~PageHostWebview() override;

  void create(juce::Component* parent, const std::string& url, bool serveAssets) override;
  void resize(int width, int height) override;
  std::string evaluateScript(const std::string& script) override;
  void setDelegte(IWebviewDelegate* delegate) override { delegate_ = delegate; }
  void reload() override;
  void repaint() override;
  IWebviewDelegate* delegate() override { return delegate_; }
  void setVisible(bool visible) override;
  void handleJuceCommandMessage(int commandId) override;

  // The URL the view shows (the server's start URL when the page is served here).
  const std::string& url() const { return url_; }
  PageServer* server() { return server_.get(); }
  bool visible() const { return visible_; }
  // The helper process id, 0 when none runs.
  int helperPid() const;
  // The window the helper reported (0 until it did).
  unsigned long plugWindow() const;

  // The helper program: OV_PAGEHOST_PATH when it names an absolute executable, else
  // "zemafx2-pagehost" next to the loaded binary or in the bundle's resources folder.
  static std::string helperPath();
  // Whether create starts the helper: a display is there and OV_PAGEHOST_HELPER is not "0".
  static bool helperWanted();
  // http and https URLs only, opened by the desktop's handler through an argument vector.
  static bool openExternal(const std::string& url);

private:
  void embed(unsigned long window);

  std::shared_ptr<int> alive_;
  IWebviewDelegate* delegate_ = nullptr;
  juce::Component* parent_ = nullptr;
  std::unique_ptr<PageServer> server_;
  std::unique_ptr<HelperProcess> helper_;
  std::unique_ptr<juce::Component> embed_;
  // The window the helper reported, written by its reader thread.
  std::shared_ptr<std::atomic<unsigned long>> plugId_ = std::make_shared<std::atomic<unsigned long>>(0);
  std::string url_;
  bool visible_ = false;
};

}  // namespace ov::webhost
