#pragma once
// A temporary product root and small signal helpers for the engine tests.
#include "engine/AudioProcessor.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace managertest {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void spit(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << s;
}

// OV_ROOT and OV_RESOURCES_DIR in a fresh temporary tree for the test's lifetime.
class TempRoot {
public:
    TempRoot() {
        char tmpl[] = "/tmp/ov_engine_test_XXXXXX";
        root = mkdtemp(tmpl);
        res = root / "bundle" / "Resources";
        fs::create_directories(res / "HTML");
        save("OV_ROOT", oldRoot, hadRoot);
        save("OV_RESOURCES_DIR", oldRes, hadRes);
        setenv("OV_ROOT", (root / "home").c_str(), 1);
        setenv("OV_RESOURCES_DIR", res.c_str(), 1);
    }
    ~TempRoot() {
        restore("OV_ROOT", oldRoot, hadRoot);
        restore("OV_RESOURCES_DIR", oldRes, hadRes);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    fs::path root, res;

private:
    static void save(const char* n, std::string& v, bool& had) {
        const char* e = std::getenv(n);
        had = e != nullptr;
        if (e) v = e;
    }
    static void restore(const char* n, const std::string& v, bool had) {
        if (had) setenv(n, v.c_str(), 1);
        else unsetenv(n);
    }
    std::string oldRoot, oldRes;
    bool hadRoot = false, hadRes = false;
};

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
