#pragma once
// The web view the editor and other windows show their page in, and its callbacks.
#include <string>

namespace juce { class Component; }

class IWebview;

class IWebviewDelegate {
public:
  virtual ~IWebviewDelegate() = default;
  // The main frame finished loading url (message thread).
  virtual void onPageLoaded(IWebview* view, const std::string& url) = 0;
  // A command from the page's bridge (message thread); the reply text goes back to the page.
  virtual std::string executeNativeCommand(const std::string& cmd, const std::string& param) { return {}; }
};

class IWebview {
public:
  virtual ~IWebview() = default;
  // Shows url inside parent; serveAssets asks for the bundle's page to be served locally.
  virtual void create(juce::Component* parent, const std::string& url, bool serveAssets) = 0;
  virtual void resize(int width, int height) = 0;
  // Queues a script for the page; callable from any thread, never waits, returns "".
  virtual std::string evaluateScript(const std::string& script) = 0;
  virtual void setDelegte(IWebviewDelegate* delegate) = 0;
  // Loads the URL given to create again.
  virtual void reload() = 0;
  virtual void repaint() = 0;
  virtual IWebviewDelegate* delegate() = 0;
  virtual void setVisible(bool visible) = 0;
  virtual void handleJuceCommandMessage(int commandId) = 0;
};
