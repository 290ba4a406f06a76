/*
 * Supplies the doubles that the engine tests share: effects registered under test ids, a holder of
 * sample buffers and a processor that scales. makeDeco gets an effect by asking descriptorFor for
 * the id's descriptor, creating the effect through FxPool and wrapping it. Block owns the samples
 * while param() hands out pointers into it, so a Block must outlive the ProcessParam made from it.
 */
#include "EngineTestSupport.h"

#include "dsp/framework/FxRegistry.h"

#include <cmath>
#include <map>
#include <mutex>

namespace enginetest {

std::atomic<int> TestFxStats::resets{0};

namespace {

class TestScaleFx : public FxCommon {
public:
    int getNumParameters() override { return 2; }
    void setParameter(int i, float v) override { if (i >= 0 && i < 2) m_p[i] = v; }
    float getParameter(int i) override { return (i >= 0 && i < 2) ? m_p[i] : 0.f; }
    void reset() override { TestFxStats::resets.fetch_add(1); }
    void process(const ProcessParam& p) override {
        // The default 0.25 gives a gain of 1, so an untouched effect passes its input through.
        const float g = 4.f * m_p[0];
        for (int c = 0; c < p.iChannels; ++c)
            for (int i = 0; i < p.iSamples; ++i) p.ppOut[c][i] = p.ppIn[c][i] * g;
    }

private:
    float m_p[2] = {0.25f, 0.f};
};

class TestStereoMarkFx : public FxCommon {
public:
    int getNumParameters() override { return 1; }
    void setParameter(int, float v) override { m_p = v; }
    float getParameter(int) override { return m_p; }
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void process(const ProcessParam& p) override {
        if (p.iChannels != 2) return;
        for (int i = 0; i < p.iSamples; ++i) {
            const float l = p.ppIn[0][i], r = p.ppIn[1][i];
            p.ppOut[0][i] = l;
            p.ppOut[1][i] = 10.f * r;
        }
    }

private:
    float m_p = 0.f;
};

} // namespace

OV_REGISTER_FX(TestScaleFx);
OV_REGISTER_FX(TestStereoMarkFx);
const bool kTestFxRegistered = DSPLib::registerExtraFxId("Test.Scale", "TestScaleFx") &&
                               DSPLib::registerExtraFxId("Test.StereoMark", "TestStereoMarkFx");

Block::Block(int samples, int ch) : n(samples), channels(ch) {
    // Just the first four buffers get n samples, whatever the channel count; the upper four are
    // empty and must be resized before use.
    for (int c = 0; c < 8; ++c) {
        in[c].resizeTo(c < 4 ? n : 0);
        out[c].resizeTo(c < 4 ? n : 0);
    }
}

void Block::fill(int ch, float v) {
    for (int i = 0; i < n; ++i) in[ch][i] = v;
}

// offset counts samples, so passing k * n for block k continues the sine without a jump. Channels
// 0 and 1 are both written, even for a mono block.
void Block::fillSine(float hz, float rate, float amp, int offset) {
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            in[c][i] = amp * std::sin(2.0 * M_PI * hz * double(i + offset) / rate);
}

ov::audioprocessor::ProcessParam Block::param() {
    ov::audioprocessor::ProcessParam p;
    p.channels = channels;
    p.outputChannels = 2;
    p.in = in;
    p.out = out;
    return p;
}

bool ScaleProcessor::Process(ov::audioprocessor::ProcessParam* p) {
    // Counts refused calls too, as the increment comes before the check.
    ++calls;
    if (!processes) return false;
    for (int c = 0; c < p->channels; ++c) {
        ov::audioprocessor::copyBuffer(p->out[c], p->in[c]);
        for (int i = 0; i < p->out[c].count; ++i) p->out[c][i] *= factor;
    }
    // Runs after the scaling, so channel 1 gets the scaled signal. Changing p->channels is how the
    // caller learns of the second channel.
    if (raiseToStereo && p->channels == 1) {
        ov::audioprocessor::copyBuffer(p->out[1], p->out[0]);
        p->channels = 2;
    }
    return true;
}

IFxDescriptor* descriptorFor(const std::wstring& id) {
    static std::mutex m;
    // The map is never deleted, so its descriptors stay valid during static destruction. Repeated
    // calls with one id return the same pointer.
    static auto* map = new std::map<std::wstring, std::unique_ptr<FxDescriptor>>();
    std::lock_guard<std::mutex> g(m);
    auto& d = (*map)[id];
    if (!d) d = std::make_unique<FxDescriptor>(id);
    return d.get();
}

// The caller gets a raw pointer and has to delete it or hand it to a group that owns its items.
CFxMidiDeco* makeDeco(const std::wstring& id, bool fresh) {
    auto fx = FxPool::sharedInstance().CreateFx(descriptorFor(id), fresh);
    auto* d = new CFxMidiDeco(fx, "");
    d->Activate(false);
    return d;
}

bool routingAvailable() {
    for (const char* id : {"ZA2.Splitter", "ZA2.MixerStereoOut", "ZA2.MiddleFxInputRouting", "ZA2.MiddleFxOutputRouting"})
        if (!DSPLib::IsFxAvailable(id)) return false;
    return true;
}

} // namespace enginetest
