#pragma once
// A live signal path on a fresh sound-flow model in a temporary product root whose amp list marks
// "ZA2.JTM45" (a unity-gain double) as an amp, and a capture of the engine's log lines.
#include "engine/EngineTestSupport.h"
#include "engine/FlowTestSupport.h"
#include "sigpath/RuvoSigPathImpl.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sigpathtest {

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
    std::string docs;
    std::unique_ptr<RuvoSoundFlowModel> model;
    std::unique_ptr<RuvoSigPathImpl> path;
    int sampleOffset = 0;
};

// A preset document of registry effects on the main chain (an amp is needed for a document to
// load: put "ZA2.JTM45" among the ids); bpm < 0 leaves "bpm" out.
std::string presetOf(const std::vector<std::string>& ids, double bpm = -1);

} // namespace sigpathtest

#include "engine/FxDescriptor.h"
#include "engine/ZemaBlock.h"
#include "sigpath/DesignerAmpAccess.h"

namespace sigpathtest {

// Registry doubles: "ZA2.JTM45" (an expansion-pack head), "zema.IRLoader" and "zema.cab2"
// (stand-alone cabs), all unity gain; "Test.Meter" with a 48-byte meter (values 0.5, 2, 3 ...).
extern const bool kSigPathFxRegistered;
// Makes the "zema.IRLoader" double refuse (or take again) impulse responses.
void refuseImpulseResponses(bool on);

// An internal block of the designer amp double.
class TestBlock : public ov::zema::IBlock {
public:
    explicit TestBlock(std::string id) : id(std::move(id)) {}
    int paramCount() override { return 0; }
    void setParam(int, float) override {}
    float paramValue(int) override { return 0.0f; }
    std::string getId() override { return id; }
    std::string paramValueString(int) override { return {}; }
    bool isActive() override { return on; }
    void activate() override { on = true; }
    void deactivate() override { on = false; }
    void reset() override {}
    bool isSelected() override { return false; }
    void select() override {}
    void unselect() override {}
    int getRealtimeData(int, void*, int) override { return 0; }
    int realtimeDataSize(int) override { return 0; }
    int getBinaryData(int, void*, int) override { return 0; }
    int getBinaryData(int, void*, int, int) override { return 0; }
    int getBinaryDataSize(int) override { return 0; }
    int getBinaryDataSize(int, int) override { return 0; }
    int setBinaryData(int, void*, int) override { return 0; }
    int setBinaryData(int, void*, int, int) override { return 0; }
    std::string id;
    bool on = true;
    bool origin = true;
};

// A designer amp double (product id "ZemaAmp"): a unity-gain effect with the internal blocks
// preamp, tonestack, poweramp, a speaker cab and a noise gate.
class TestDesignerAmp : public CFx, public ov::sigpath::IDesignerAmp {
public:
    TestDesignerAmp(const IFxDescriptor* d, int part);
    int ampPart() const override { return part; }
    void forEachAmpBlock(const std::function<void(ov::zema::IBlock&)>& fn) override {
        for (auto& b : blocks) fn(*b);
    }
    void applyOriginActiveState() override {
        for (auto& b : blocks) b->on = b->origin;
    }
    void setStereoOut(bool on) override { stereo = on; }
    bool stereoOut() const override { return stereo; }
    bool running(const std::string& id) const;
    int part;
    bool stereo = false;
    std::vector<std::unique_ptr<TestBlock>> blocks;
};

class TestDesignerAmpDescriptor : public FxDescriptor {
public:
    TestDesignerAmpDescriptor(std::wstring name, int part) : FxDescriptor(std::move(name)), part(part) {}
    CFx* createFx() override;
    std::wstring productId() const override { return L"ZemaAmp"; }
    int part;
};

// Registers "Test.AmpHead" and "Test.AmpCab" (designer amp doubles) in the rig's catalogue.
void addDesignerAmps(RuvoSoundFlowModel& model);

} // namespace sigpathtest
