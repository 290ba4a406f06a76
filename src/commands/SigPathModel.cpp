/*
 * Keeps the page's saved path text, converts the live path to and from text, and announces
 * automated parameters.
 */
#include "commands/SigPathModel.h"

#include "model/OVModel.h"
#include "sigpath/IRuvoSigPath.h"

namespace ov::commands {

void ISigPathModel::SetSplitterParams(int id, float value) {
  auto* path = sigPath();
  if (!path) return;
  // Stays -1 unless the path names an automation slot; 0 is valid.
  int automation = -1;
  path->SetSplitterParams(id, value, automation);
  if (automation >= 0) triggerAutoParam(automation);
}

void LiveSigPathModel::setCurrentSigpath(std::string text) {
  std::lock_guard<std::mutex> g(m_mutex);
  m_current = std::move(text);
}

std::string LiveSigPathModel::currentSigpath() {
  // Returns a copy made under the lock, so a concurrent setCurrentSigpath cannot alter it.
  std::lock_guard<std::mutex> g(m_mutex);
  return m_current;
}

std::string LiveSigPathModel::serializeSigPathDataToString() {
  if (!m_path) return {};
  return m_path->SerializeToString("", kDocumentVersion, m_bpm);
}

bool LiveSigPathModel::deserializeSigPathDataFromString(const std::string& text) {
  if (!m_path || text.empty()) return false;
  float bpm = 0.f;
  if (!m_path->loadPresetFromString(text, bpm)) return false;
  // A tempo of zero or below becomes 120; 95 stays 95. It is set before listeners are told.
  m_bpm = bpm > 0.f ? bpm : 120.f;
  if (m_events) m_events->trigger("didDeserializeJson", {});
  return true;
}

void LiveSigPathModel::triggerAutoParam(int slot) {
  if (m_events) m_events->trigger("onUpdateAutoParam", {{"autoParamId", __OVValue__(static_cast<int32_t>(slot))}});
  if (onAutoParam) onAutoParam(slot);
}

}  // namespace ov::commands
