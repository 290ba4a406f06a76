#pragma once
// A temporary product root and small signal helpers for the engine tests.
#include "engine/AudioProcessor.h"
#include "support/TempRoot.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace managertest {

namespace fs = std::filesystem;

using ovtest::slurp;
using ovtest::spit;
using ovtest::TempRoot;

// The amp list that tells the preset loader which effects are amps (the documents folder of
// the current root).
inline void writeAmpList() {
    const char* root = std::getenv("OV_ROOT");
    spit(fs::path(root ? root : "/nonexistent") / "Documents" / "OrVane" / "ZEMA_ZA2" / "AmpList.json",
         R"({"ZEMA_FX_2": [{"ampList": [{"dspId": "ZA2.TwinTaldo", "storeCategory": "Amp"}]}]})");
}

// Eight input and eight output buffers of one host block.
struct HostBlock {
    explicit HostBlock(int n, int inputs = 2, int outputs = 2) : n(n), inputs(inputs), outputs(outputs) {
        for (int c = 0; c < 8; ++c) {
            in[c].resizeTo(c < inputs ? n : 0);
            out[c].resizeTo(c < outputs ? n : 0);
        }
    }
    void sine(double hz, double rate, float amp, long offset) {
        for (int c = 0; c < inputs; ++c)
            for (int i = 0; i < n; ++i) in[c][i] = amp * float(std::sin(2.0 * M_PI * hz * double(offset + i) / rate));
    }
    ov::audioprocessor::ProcessParam param() {
        ov::audioprocessor::ProcessParam p;
        p.channels = inputs;
        p.outputChannels = outputs;
        p.in = in;
        p.out = out;
        return p;
    }
    AutoBuffer in[8];
    AutoBuffer out[8];
    int n, inputs, outputs;
};

// Counts its calls and passes audio through.
class CountingProcessor : public ov::audioprocessor::AudioProcessor {
public:
    bool Process(ov::audioprocessor::ProcessParam* p) override {
        ++calls;
        for (int c = 0; c < p->channels; ++c) ov::audioprocessor::copyBuffer(p->out[c], p->in[c]);
        return true;
    }
    std::string name() const override { return "Counting"; }
    void onSystemParamChanged(const ov::audioprocessor::SystemParam& p) override { systemParam = p; }
    int calls = 0;
};

} // namespace managertest
