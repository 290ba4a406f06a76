// Transistor clean amp: the clean stage set driven by its own knobs, a switchable bright shelf,
// a built-in spring reverb and the post compressor.
#include "dsp/blocks/dynamics/zemaOnePostComp.h"
#include "dsp/effects/amps_staged/CleanStages.h"
#include "dsp/effects/reverb/ChirpFdnSprings.h"
#include "dsp/framework/EmbeddedFx.h"
#include "dsp/framework/FxRegistry.h"

namespace {

using namespace Staged;

// Carries one channel in place through m_mono: front and back clean stages, spring, a fixed gain,
// the post compressor, then the output gain. Knob values arrive through onParameter, while kernel
// and kernelTwin only read the settings. kernelTwin runs two instances side by side with the same
// steps in the same order, so a change to the chain has to be made in both.
constexpr int kKnobs = 7;
constexpr float kOutputGain = 1.0592537f;

const DSPLib::ParamSpec kTable[kKnobs] = {
    DSPLib::knob(kIndexNames[0], 0.7f, 0), DSPLib::knob(kIndexNames[1], 0.5f, 2), DSPLib::knob(kIndexNames[2], 0.6f, 3),
    DSPLib::knob(kIndexNames[3], 0.5f, 4), DSPLib::knob(kIndexNames[4], 0.1f, 1), DSPLib::knob(kIndexNames[5], 0.f, 6),
    DSPLib::knob(kIndexNames[6], 1.f, 5),
};

constexpr double kP5[] = {0, 0.25, 0.5, 0.75, 1};
// Decibels at the matching kP5 positions: the knob at 0.5 gives 9.15 dB of pre-gain, at 0 it gives
// unity.
constexpr double kDistortionDb[] = {0, 5.3, 9.15, 12.85, 15.2};

} // namespace

class ampJC120RMST : public StagedAmp {
public:
    ampJC120RMST() : StagedAmp(kTable)
    {
        m_spring.powerOn(true);
        const float spring[] = {0.f, 0.4f, 0.2f, 0.05f, 0.6f, 0.f, 0.3f};
        for (int i = 0; i < 7; ++i) m_spring.setParameter(i, spring[i]);
        m_post.powerOn(true);
        const float post[] = {0.1f, 0.05f, 1.f, 0.5f, 0.5f, 1.f / 6.f};
        for (int i = 0; i < 6; ++i) m_post.setParameter(i, post[i]);
        // In a constructor this virtual call resolves to this class's own override, so the stages
        // are initialised before applyDefaults runs.
        onSampleRateChanged();
        applyDefaults();
        completePowerSwitch(m_spring);
    }

    void onSampleRateChanged() override
    {
        m_stages.init(LibCommon::sampleRate);
        m_spring.fxOnSampleRateChanged(); // its fades follow the rate too
        m_post.onSampleRateChanged();
        clearState();
    }

protected:
    void onParameter(int index, float v) override
    {
        switch (index) {
        case 0: m_stages.setVolume(v); break;
        case 1: m_stages.setBass(v); break;
        case 2: m_stages.setMiddle(v); break;
        case 3: m_stages.setTreble(v); break;
        case 4: m_stages.setPreGain(gain(map(v, kP5, kDistortionDb))); break;
        // Full travel reaches only 0.4 of the spring's parameter 0; v = 0.5 gives 0.5 * 0.5 * 0.8
        // = 0.2. The skip test in the kernels compares the unscaled knob.
        case 5: m_spring.setParameter(0, float(double(v) * 0.5 * 0.8)); break;
        case 6: m_stages.brightOn = v > 0.5f; break;
        default: break;
        }
    }

    void clearState() override
    {
        m_stages.clear();
        m_spring.reset();
        m_post.reset();
    }

    void kernel(const float* in, float* out, int n) override
    {
        float* x = m_mono.data;
        m_stages.front(in, x, n);
        m_stages.back(x, n);
        // The spring is skipped at 0.01 or below and keeps its state for when it runs again.
        if (double(param(5)) > 0.01)
            splitAtSwitch(m_spring, n, [&](int pos, int len) {
                float* io[1] = {x + pos};
                m_spring.process(io, io, len);
            });
        // About +12 dB ahead of the compressor, so it sets how hard the compressor is driven;
        // kOutputGain, about +0.5 dB, comes after it and changes level only.
        scaleInto(x, x, n, 3.981072f);
        m_post.processBlock(x, x, n);
        scaleInto(x, out, n, kOutputGain);
    }

    bool kernelTwin(StagedAmp& other, const float* inA, float* outA, const float* inB, float* outB, int n) override
    {
        auto& o = static_cast<ampJC120RMST&>(other);
        // Both instances must oversample by the same factors to run in step. The test comes first,
        // so a false return leaves state and outputs untouched.
        if (m_stages.preSection.factor() != o.m_stages.preSection.factor() ||
            m_stages.powerSection.factor() != o.m_stages.powerSection.factor())
            return false;
        float* x = m_mono.data;
        float* y = o.m_mono.data;
        m_stages.frontTwin(o.m_stages, inA, x, inB, y, n);
        m_stages.backTwin(o.m_stages, x, y, n);
        // Each instance checks its own spring knob, so one may skip the reverb while the other
        // runs it.
        for (auto* a : {this, &o}) {
            float* w = a->m_mono.data;
            if (double(a->param(5)) > 0.01)
                splitAtSwitch(a->m_spring, n, [&](int pos, int len) {
                    float* io[1] = {w + pos};
                    a->m_spring.process(io, io, len);
                });
            scaleInto(w, w, n, 3.981072f);
        }
        m_post.processBlockTwin(o.m_post, x, x, y, y, n);
        scaleInto(x, outA, n, kOutputGain);
        scaleInto(y, outB, n, kOutputGain);
        return true;
    }

private:
    CleanStages m_stages;
    FxDigitalSpringReverb m_spring;
    zemaOnePostComp m_post;
};

OV_REGISTER_FX(ampJC120RMST);
