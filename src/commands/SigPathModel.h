#pragma once
// What the signal-path commands need of the live signal-path model: the live path (which may be
// absent), the current preset document as text, loading such a text back, the splitter write
// that reports automation, and the model's events.
#include <json/json.h>

#include <functional>
#include <mutex>
#include <string>

class OVModel;

namespace ov::zema { class IRuvoSigPath; }

namespace ov::commands {

class ISigPathModel {
public:
  virtual ~ISigPathModel() = default;
  // The live signal path; null when the model holds none.
  virtual ov::zema::IRuvoSigPath* sigPath() = 0;
  // The current preset document; empty when there is no live path or it cannot be written.
  virtual std::string serializeSigPathDataToString() = 0;
  // Loads a document into the live path; false (nothing changed) when it is refused. An empty
  // text loads nothing and answers false.
  virtual bool deserializeSigPathDataFromString(const std::string& text) = 0;
  // The splitter write, then "onUpdateAutoParam" when the parameter is automated.
  virtual void SetSplitterParams(int id, float value);
  // Fires "onUpdateAutoParam" with {"autoParamId": slot}.
  virtual void triggerAutoParam(int slot) = 0;
  // The text the page stored with "SaveCurrentSigpath" (empty when none).
  virtual std::string currentSigpath() = 0;
};

// The model over a live path and an optional event model: documents of version "1.8" carry the
// tempo, and every successful load fires "didDeserializeJson" on the event model.
class LiveSigPathModel : public ISigPathModel {
public:
  static constexpr const char* kDocumentVersion = "1.8";
  explicit LiveSigPathModel(ov::zema::IRuvoSigPath* path = nullptr, OVModel* events = nullptr)
      : m_path(path), m_events(events) {}
  void setSigPath(ov::zema::IRuvoSigPath* path) { m_path = path; }
  void setEvents(OVModel* events) { m_events = events; }
  void setCurrentSigpath(std::string text);
  float bpm() const { return m_bpm; }

  ov::zema::IRuvoSigPath* sigPath() override { return m_path; }
  std::string serializeSigPathDataToString() override;
  bool deserializeSigPathDataFromString(const std::string& text) override;
  void triggerAutoParam(int slot) override;
  std::string currentSigpath() override;

  // Tests and tools watch the automation events here as well.
  std::function<void(int slot)> onAutoParam;

private:
  ov::zema::IRuvoSigPath* m_path;
  OVModel* m_events;
  float m_bpm = 120.f;
  std::mutex m_mutex;
  std::string m_current;
};

}  // namespace ov::commands
