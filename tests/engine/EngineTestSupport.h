#pragma once
#include "dsp/framework/FxCommon.h"
#include "engine/AudioProcessor.h"
#include "engine/CFxMidiDeco.h"
#include "engine/FxDescriptor.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace enginetest {

// Eight input and eight output buffers of one block.
struct Block {
    explicit Block(int n, int channels = 2);
    void fill(int ch, float v);
    void fillSine(float hz, float rate, float amp, int offset = 0);
    ov::audioprocessor::ProcessParam param();
    AutoBuffer in[8];
    AutoBuffer out[8];
    int n;
    int channels;
};

// A graph processor that multiplies by a factor and counts its calls.
class ScaleProcessor : public ov::audioprocessor::AudioProcessor {
public:
    explicit ScaleProcessor(float f, bool processes = true) : factor(f), processes(processes) {}
    bool Process(ov::audioprocessor::ProcessParam* p) override;
    std::string name() const override { return "Scale"; }
    void onSystemParamChanged(const ov::audioprocessor::SystemParam& p) override {
        systemParam = p;
        ++paramCalls;
        lastFlags = p.changeFlags;
    }
    float factor;
    bool processes;
    bool raiseToStereo = false;
    int calls = 0;
    int paramCalls = 0;
    int lastFlags = 0;
};

// DSP doubles registered as "Test.Scale" (two parameters, out = in * 4 * p0, counts resets)
// and "Test.StereoMark" (one instance for both channels: out0 = in0, out1 = 10 * in1).
struct TestFxStats {
    static std::atomic<int> resets;
};

extern const bool kTestFxRegistered;

// A descriptor for any registry id, kept alive for the process.
IFxDescriptor* descriptorFor(const std::wstring& id);
// A new decorated, active effect of the id.
CFxMidiDeco* makeDeco(const std::wstring& id, bool fresh = true);

bool routingAvailable();

} // namespace enginetest

#define REQUIRE_ROUTING()                                                              \
    do {                                                                               \
        if (!::enginetest::routingAvailable()) GTEST_SKIP() << "routing effects not built"; \
    } while (0)
