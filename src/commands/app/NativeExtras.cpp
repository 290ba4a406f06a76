/*
 * Helpers that confine file opening to given roots, format the hardware address and move commands
 * to the message thread. The executor shares a locked queue between the enqueuing threads and the
 * update callback that drains it.
 */
#include "commands/app/NativeExtras.h"

#include "app/DesktopOpen.h"


#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/Log.h"
#include "platform/paths/Paths.h"


namespace ov::commands {

bool isInsideRoots(const std::string& path, const std::vector<std::string>& roots) {
  if (path.empty() || path[0] != '/') return false;
  std::error_code ec;
  const auto real = std::filesystem::canonical(path, ec);
  if (ec) return false;
  for (const auto& r : roots) {
    const auto root = std::filesystem::canonical(r, ec);
    if (ec) continue;
    // Compares whole components: from /opt/app, /opt/apple gives "../apple" and is outside, while
    // the root itself gives "." and counts as inside.
    auto rel = real.lexically_relative(root);
    if (!rel.empty() && *rel.begin() != "..") return true;
  }
  return false;
}

bool openProductPath(const std::string& path, const std::vector<std::string>& roots) {
  if (!isInsideRoots(path, roots)) return false;
  return ov::openWithDesktop(path);
}

std::optional<std::string> macAddressText() {
  unsigned char mac[6];
  if (!ov::platform::primaryMacAddress(mac)) {
    OVLOG(OV_LOG_ERR, "No MAC address found, reason: %s", "MAC_ADDR_ERR");
    return std::nullopt;
  }
  // Six pairs of digits, five colons and the end byte make 18.
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return std::string(text);
}

AsyncNativeCommandExecutor::~AsyncNativeCommandExecutor() {
  cancelPendingUpdate();
  const juce::ScopedLock g(m_lock);
  m_queue.clear();
}

void AsyncNativeCommandExecutor::enqueue(CommandEvent event) {
  {
    const juce::ScopedLock g(m_lock);
    m_queue.push_back(std::move(event));
  }
  triggerAsyncUpdate();
}

void AsyncNativeCommandExecutor::handleAsyncUpdate() {
  const juce::ScopedLock g(m_lock);
  ++m_passes;
  // The lock is re-entrant, so a command may enqueue another from this thread, which then runs in
  // this same pass; other threads wait in enqueue meanwhile.
  while (!m_queue.empty()) {
    m_run(m_queue.front());
    m_queue.pop_front();
  }
}

}  // namespace ov::commands
