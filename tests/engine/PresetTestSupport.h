/*
 * Sets up a RuvoSoundFlowModel and a preset helper over a temporary product folder, so a test can
 * load a preset text, save it back, play a sine block and search the engine log. Rig writes the
 * amp list, installs the document-path and log hooks, then builds the flow and the helper that
 * points into it. Both hooks belong to the process: a second live rig would replace them, and the
 * first destructor to run clears them for both.
 */
#pragma once
// A live chain with its catalogue and preset helper in a temporary product root, with an amp
// list that marks the fixtures' amps.
#include "EngineTestSupport.h"
#include "FlowTestSupport.h"

#include "app/JsonSafe.h"
#include "engine/EngineLog.h"
#include "engine/RuvoSoundFlowModel.h"
#include "engine/SigPathPresetHelper.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace presettest {

// A path that cannot be opened gives an empty string, not an error.
inline std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline std::string fixturePath(const std::string& name) {
    const char* src = std::getenv("OV_SOURCE_DIR");
    return std::string(src ? src : ".") + "/tests/engine/fixtures/" + name;
}

inline std::string fixture(const std::string& name) { return readText(fixturePath(name)); }

// The result of parseQuiet is dropped, so a caller can tell bad text only by the value it gets
// back.
inline Json::Value parse(const std::string& text) {
    Json::Value v;
    ov::json::parseQuiet(text, v);
    return v;
}

inline const char* kAmpList =
    R"({"ZEMA_FX_2": [{"ampList": [{"dspId": "ZA2.TwinTaldo", "storeCategory": "Amp"},
                                  {"dspId": "ZA2.RectifierTaldo", "storeCategory": "Amp"}]}]})";

// The ids the fixtures use.
inline bool fixtureIdsAvailable();

// Engine log lines of every rig in the process (the log hook is process-wide).
inline std::vector<std::string>& sharedLogs() {
    // Nothing here empties the list, so a rig also sees the lines of the rigs before it.
    static std::vector<std::string> logs;
    return logs;
}
inline std::mutex& sharedLogsMutex() {
    static std::mutex m;
    return m;
}

struct Rig {
    Rig() {
        docs = (product.root / "docs").string();
        flowtest::spit(product.root / "docs" / "AmpList.json", kAmpList);
        const std::string d = docs;
        // The provider keeps its own copy of the path and no pointer into the rig.
        ov::engine::setDocPathProvider([d] { return d; });
        auto* sink = &logs;
        const bool echo = std::getenv("OV_TEST_ECHO_LOG") != nullptr;
        ov::engine::setLogSink([sink, echo](unsigned level, const char*, int, const std::string& text) {
            // Lines of level 64 are neither kept nor echoed, so logged() cannot find them.
            if (level == 64) return;
            std::lock_guard<std::mutex> g(sharedLogsMutex());
            sink->push_back(text);
            if (echo) fprintf(stderr, "engine[%u] %s\n", level, text.c_str());
        });
        flow = std::make_unique<RuvoSoundFlowModel>();
        helper = std::make_unique<ov::ConcreteSigPathPresetHelper>(&host, flow.get(), flow->descriptorManager());
    }
    ~Rig() {
        // The helper was given a raw pointer to the flow, so it goes first; the hooks stay until
        // both are gone.
        helper.reset();
        flow.reset();
        ov::engine::setDocPathProvider(nullptr);
        ov::engine::setLogSink(nullptr);
    }
    bool logged(const std::string& text) const {
        std::lock_guard<std::mutex> g(sharedLogsMutex());
        for (const auto& l : logs)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    bool load(const std::string& text) {
        // The host's lock is held exclusively for the whole load.
        std::unique_lock<std::shared_mutex> g(host.lock);
        return helper->LoadPreset(text, bpm);
    }
    std::string save(const std::string& name = "Saved") const { return helper->SerializeToString(name, "1.8", bpm); }
    // One block of a sine through the flow, left channel then right.
    std::vector<float> render(int blockNo, int n = 256) {
        enginetest::Block b(n);
        // The last argument moves on by n per block: block 2 of 256 samples passes 512.
        b.fillSine(440.f, 44100.f, 0.3f, blockNo * n);
        auto p = b.param();
        flow->Process(&p);
        std::vector<float> out(b.out[0].data, b.out[0].data + n);
        out.insert(out.end(), b.out[1].data, b.out[1].data + n);
        return out;
    }

    flowtest::TempProduct product;
    std::string docs;
    ov::BasicSigPathPresetHost host;
    std::unique_ptr<RuvoSoundFlowModel> flow;
    std::unique_ptr<ov::ConcreteSigPathPresetHelper> helper;
    float bpm = 77.0f;
    std::vector<std::string>& logs = sharedLogs();
};

} // namespace presettest

#include "dsp/framework/FxRegistry.h"

inline bool presettest::fixtureIdsAvailable() {
    for (const char* id : {"ZA2.TS9", "ZA2.TwinTaldo", "ZA2.RectifierTaldo", "ZA2.PingPongDelay", "ZA2.EQ10", "ZA2.EVH117",
                           "ZA2.Splitter", "ZA2.MixerStereoOut", "ZA2.MiddleFxInputRouting", "ZA2.MiddleFxOutputRouting", "ZA2.EQ4"})
        if (!DSPLib::IsFxAvailable(id)) return false;
    return true;
}

// A macro, because GTEST_SKIP has to return from the test body itself; a function could only leave
// itself.
#define REQUIRE_FIXTURE_IDS()                                                                       \
    do {                                                                                            \
        if (!::presettest::fixtureIdsAvailable()) GTEST_SKIP() << "an effect of the fixtures is not built"; \
    } while (0)
