/*
 * Gives the signal path tests their test bed: a rig that builds a model and a path on it, a log
 * recorder, a preset writer and simple effect doubles. Tests add effects by id, and NewFx finds
 * the doubles under the ids registered at static initialisation near the end. Audio goes in as
 * sine blocks through Rig::run and comes back as samples. The log sink and the document path
 * provider are global to the engine, so each is set in a constructor and cleared in the matching
 * destructor.
 */
#include "SigPathTestSupport.h"

#include "engine/CFxMidiDeco.h"
#include "engine/EngineLog.h"

#include <json/json.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <sstream>

namespace sigpathtest {

namespace {
// The sink lambda captures nothing and finds its recorder through this pointer. Only one
// LogCapture can therefore collect at a time: a second one takes over the lines, and the
// destructor of either ends the capture.
LogCapture* g_capture = nullptr;
}

LogCapture::LogCapture() {
    g_capture = this;
    ov::engine::setLogSink([](unsigned level, const char*, int, const std::string& text) {
        if (!g_capture) return;
        std::lock_guard<std::mutex> g(g_capture->m_mutex);
        // Level 2 gets "[ERR] " and every other level "[LOG] ". Expected texts in inOrder() must
        // carry this prefix, as whole lines are compared there.
        g_capture->m_lines.push_back((level == 2 ? "[ERR] " : "[LOG] ") + text);
    });
}

LogCapture::~LogCapture() {
    // The sink goes before the pointer and the members, so later log lines do not reach a
    // destroyed recorder.
    ov::engine::setLogSink(nullptr);
    g_capture = nullptr;
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_lines;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> g(m_mutex);
    m_lines.clear();
}

// Walks the lines once and moves k on at each match. For wanted {A, B}, the lines A, X, B take k
// to 2 and give true, while B, A leave it at 1 and give false. An empty list is true.
bool LogCapture::inOrder(const std::vector<std::string>& wanted) const {
    // lines() copies under the lock, so the comparison holds no mutex and ignores what is logged
    // meanwhile.
    const auto l = lines();
    size_t k = 0;
    for (const auto& line : l)
        if (k < wanted.size() && line == wanted[k]) ++k;
    return k == wanted.size();
}

bool LogCapture::contains(const std::string& s) const {
    for (const auto& line : lines())
        if (line.find(s) != std::string::npos) return true;
    return false;
}

Rig::Rig() {
    docs = (product.root / "docs").string();
    // The amp list is on disk and the provider is set before the model and the path are built, so
    // both can rely on them from their constructors on.
    flowtest::spit(product.root / "docs" / "AmpList.json",
                   R"({"ZEMA_FX_2": [{"ampList": [{"dspId": "ZA2.JTM45", "storeCategory": "Amp"}]}]})");
    // The provider captures its own copy of the string, so it does not refer to the Rig.
    const std::string d = docs;
    ov::engine::setDocPathProvider([d] { return d; });
    model = std::make_unique<RuvoSoundFlowModel>();
    path = std::make_unique<RuvoSigPathImpl>(*model);
    setRate(48000);
}

Rig::~Rig() {
    // The path was built on *model, so it must go first. The provider is cleared here, before the
    // product member is destroyed.
    path.reset();
    model.reset();
    ov::engine::setDocPathProvider(nullptr);
}

void Rig::setRate(int rate, int inputChannels) {
    ov::audioprocessor::SystemParam p;
    p.sampleRate = rate;
    p.inputChannels = inputChannels;
    p.outputChannels = 2;
    // The sum is 15: the four low change bits are set on each call, whether or not a value differs
    // from the last one.
    p.changeFlags = 1 | 2 | 4 | 8;
    p.bpm = 120.0;
    path->onSystemParamChanged(p);
}

std::vector<std::string> Rig::add(const std::vector<std::string>& ids) {
    std::vector<std::string> uuids;
    for (const auto& id : ids) {
        // The size before the insert is both the position, which appends the block, and the number
        // in its uuid. On an empty chain "Test.Scale" becomes "uuid-0-Test.Scale". The number is
        // not updated when blocks move later.
        const int n = int(model->chain->size());
        const std::string uuid = "uuid-" + std::to_string(n) + "-" + id;
        path->NewFx(ov::FxIndex{0, 0, n}, id, "", "", false, uuid);
        uuids.push_back(uuid);
    }
    return uuids;
}

std::vector<float> Rig::run(int blocks, int n, float hz, int rate, int channels) {
    std::vector<float> last;
    for (int b = 0; b < blocks; ++b) {
        enginetest::Block block(n, channels);
        // The running offset carries the sine on across blocks and across calls of run(). The rate
        // only shapes the sine; it does not call setRate(), so the two must agree for hz to be
        // true.
        block.fillSine(hz, float(rate), 0.25f, sampleOffset);
        sampleOffset += n;
        auto p = block.param();
        path->Process(&p);
        // Copied out because the block ends with this pass of the loop. With blocks at 0 the
        // result is empty.
        last.assign(block.out[0].data, block.out[0].data + n);
    }
    return last;
}

std::string presetOf(const std::vector<std::string>& ids, double bpm) {
    Json::Value doc(Json::objectValue);
    if (bpm >= 0) doc["bpm"] = bpm;
    Json::Value list(Json::arrayValue);
    int k = 0;
    for (const auto& id : ids) {
        Json::Value e(Json::objectValue);
        e["dspId"] = id;
        e["id"] = "preset-" + std::to_string(k++);
        e["active"] = true;
        e["param"] = Json::Value(Json::arrayValue);
        // This is the id that the Rig's amp list marks as an amp; the other entries get no
        // AmpType.
        if (id == "ZA2.JTM45") e["AmpType"] = "PackAmpHead";
        list.append(e);
    }
    doc["sigPath"] = list;
    return doc.toStyledString();
}

} // namespace sigpathtest

#include "dsp/framework/FxCommon.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/MultiChannelFx.h"

namespace sigpathtest {
namespace {

class TestMeterFx : public FxCommon {
public:
    int getNumParameters() override { return 1; }
    void setParameter(int, float v) override { m_p = v; }
    float getParameter(int) override { return m_p; }
    void capability(FxCapability& cap) override { cap.mode = 2; }
    int realtimeDataSize(int id) override { return id == 3 ? 48 : 0; }
    bool getRealtimeData(int id, void* dst, int size) override {
        // The size must be exactly 48 bytes, 12 floats. The values run 0.5, 2, 3 up to 12, all
        // different, so a shifted or swapped element shows.
        if (id != 3 || size != 48) return false;
        auto* f = static_cast<float*>(dst);
        f[0] = 0.5f;
        for (int i = 1; i < 12; ++i) f[i] = float(i + 1);
        return true;
    }
    void process(const ProcessParam& p) override {
        for (int c = 0; c < p.iChannels; ++c)
            for (int i = 0; i < p.iSamples; ++i) p.ppOut[c][i] = p.ppIn[c][i];
    }

private:
    float m_p = 0.f;
};

// An impulse-response loader: unity gain, parameter 8 the response's rate as a plain number,
// binary data 0 the 2048-sample response (exactly 8192 bytes, anything else refused).
class TestIRLoaderFx : public FxCommon {
public:
    int getNumParameters() override { return 9; }
    void setParameter(int i, float v) override { if (i >= 0 && i < 9) m_p[i] = v; }
    float getParameter(int i) override { return (i >= 0 && i < 9) ? m_p[i] : 0.f; }
    int getBinaryDataSize(int id) override { return id == 0 ? int(sizeof m_ir) : 0; }
    bool getBinaryData(int id, void* dst, int size) override {
        // Reading accepts a larger buffer and fills its first 8192 bytes, whereas writing below
        // wants the exact size.
        if (id != 0 || size < int(sizeof m_ir)) return false;
        std::memcpy(dst, m_ir, sizeof m_ir);
        return true;
    }
    bool setBinaryData(int id, void* src, int size) override {
        // All refusals come before the copy, so a refused response leaves the earlier one in
        // place.
        if (id != 0 || size != int(sizeof m_ir) || refuse) return false;
        std::memcpy(m_ir, src, sizeof m_ir);
        return true;
    }
    void process(const ProcessParam& p) override {
        for (int c = 0; c < p.iChannels; ++c)
            for (int i = 0; i < p.iSamples; ++i) p.ppOut[c][i] = p.ppIn[c][i];
    }
    // Static, so it reaches instances that the engine creates itself. It stays set until
    // refuseImpulseResponses(false), also across tests in the same process.
    static inline std::atomic<bool> refuse{false};

private:
    // Parameter 8 starts at 44100 and is not confined to 0 to 1 like an ordinary knob.
    float m_p[9] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 44100.f};
    float m_ir[2048] = {};
};

} // namespace

void refuseImpulseResponses(bool on) { TestIRLoaderFx::refuse.store(on); }

OV_REGISTER_FX(TestMeterFx);
OV_REGISTER_FX(TestIRLoaderFx);

// The && chain stops at the first id that fails, so true means that all four were registered.
// Fixtures assert it before they use the ids.
const bool kSigPathFxRegistered =
                                  DSPLib::registerExtraFxId("ZA2.JTM45", "TestScaleFx") &&
                                  DSPLib::registerExtraFxId("zema.IRLoader", "TestIRLoaderFx") &&
                                  DSPLib::registerExtraFxId("zema.cab2", "TestScaleFx") &&
                                  DSPLib::registerExtraFxId("Test.Meter", "TestMeterFx");

// The effect must have its two channels set before the CFx base receives it, hence the lambda that
// runs inside the initialiser.
TestDesignerAmp::TestDesignerAmp(const IFxDescriptor* d, int part)
    : CFx(d, [] {
          auto* m = new DSPLib::MultiChannelFx("Test.Scale");
          m->setChannels(2);
          return m;
      }()),
      part(part) {
    for (const char* id : {"zema.preamp", "zema.tonestack", "zema.poweramp", "ZEMA.Cab2", "zema.noisegate"})
        blocks.push_back(std::make_unique<TestBlock>(id));
}

// An unknown id gives false, just like a block that is off. The comparison is case-sensitive, so
// the cab is "ZEMA.Cab2" here.
bool TestDesignerAmp::running(const std::string& id) const {
    for (const auto& b : blocks)
        if (b->id == id) return b->on;
    return false;
}

CFx* TestDesignerAmpDescriptor::createFx() { return new TestDesignerAmp(this, part); }

void addDesignerAmps(RuvoSoundFlowModel& model) {
    // Part 0 is the head and part 1 the cab; createFx() passes the number on to each amp it makes.
    model.descriptorManager()->AdoptDescriptor(new TestDesignerAmpDescriptor(L"Test.AmpHead", 0));
    model.descriptorManager()->AdoptDescriptor(new TestDesignerAmpDescriptor(L"Test.AmpCab", 1));
}

} // namespace sigpathtest
