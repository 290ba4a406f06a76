#pragma once
// A live signal path on a fresh sound-flow model in a temporary product root, a small preset
// converter for documents of registry effects, and a capture of the engine's log lines.
#include "engine/EngineTestSupport.h"
#include "engine/FlowTestSupport.h"
#include "sigpath/RuvoSigPathImpl.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sigpathtest {

// Reads and writes {"bpm", "sigPath": [{"dspId", "id", "active", "param": [values]}]}: plain
// registry effects on the main chain only. Stands in for the engine's preset helper in tests
// that are about the live path itself.
class TestConverter : public ov::zema::IPresetConverter {
public:
    TestConverter(RuvoSigPathImpl& path, RuvoSoundFlowModel& model) : path(path), model(model) {}
    bool LoadPreset(const std::string& text, float& bpm) override;
    std::string SerializeToString(const std::string& name, const std::string& version, float bpm) const override;
    RuvoSigPathImpl& path;
    RuvoSoundFlowModel& model;
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> lines() const;
    void clear();
    // Whether the lines contain each of `wanted` in this order (other lines may lie between).
    bool inOrder(const std::vector<std::string>& wanted) const;
    bool contains(const std::string& s) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

struct Rig {
    Rig();
    ~Rig();
    // Inserts registry effects on the main chain (group 0) in order; returns their uuids.
    std::vector<std::string> add(const std::vector<std::string>& ids);
    ov::FxIndex at(int g, int c, int i) const { return ov::FxIndex{g, c, i}; }
    // Runs n blocks of a sine through the path and returns channel 0 of the last one.
    std::vector<float> run(int blocks, int n = 256, float hz = 1000.0f, int rate = 48000, int channels = 2);
    void setRate(int rate, int inputChannels = 2);

    flowtest::TempProduct product;
    std::unique_ptr<RuvoSoundFlowModel> model;
    std::unique_ptr<RuvoSigPathImpl> path;
    int sampleOffset = 0;
};

// A document of plain effects for TestConverter.
std::string presetOf(const std::vector<std::string>& ids, double bpm = -1);

} // namespace sigpathtest
