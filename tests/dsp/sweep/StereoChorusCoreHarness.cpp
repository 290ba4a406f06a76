// The two-group chorus engine has no id of its own: a small effect around it, set up as its
// owners set it up, lets the sweep check it like every registered effect.
#include "dsp/effects/modulation/stereoChorusCore.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/ParamFx.h"

namespace {

// Knobs: rate, depth, left delay, width, mix (the owners' mappings).
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"rate", 0.5f), DSPLib::knob(L"depth", 0.5f),
                                     DSPLib::knob(L"delay", 1.f), DSPLib::knob(L"width", 0.4f),
                                     DSPLib::knob(L"mix", 1.f)};

class StereoChorusCoreHarness : public ParamFx {
public:
    StereoChorusCoreHarness() : ParamFx(kParams) {
        for (int g = 0; g < 2; ++g) {
            m_core.setLFOType(g, stereoChorusCore::Sine);
            m_core.setNoVoice(g, 2);
        }
        m_core.setDelay(1, 0.5f);
        m_core.setPan(0, 0.75f);
        m_core.setPan(1, 0.25f);
        StereoChorusCoreHarness::onSampleRateChanged();
        applyDefaults();
    }
    void onSampleRateChanged() override { m_core.setSampleRate(LibCommon::sampleRate); }
    void reset() override { m_core.reset(); }
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void process(const ProcessParam& p) override {
        processWithFade(p, [&] { m_core.process(p.ppIn, p.ppOut, p.iSamples, p.iChannels < 2 ? p.iChannels : 2); });
    }

protected:
    void onParameter(int index, float k) override {
        switch (index) {
        case 0: {
            const float r = 0.08f + 5.92f * modfx::taperP(k);
            m_core.setRate(0, r);
            m_core.setRate(1, r / 10.f);
            break;
        }
        case 1:
            m_core.setDepth(0, k);
            m_core.setDepth(1, k);
            break;
        case 2: m_core.setDelay(0, k); break;
        case 3: m_core.setWidth(k); break;
        case 4: m_core.setMix(k); break;
        default: break;
        }
    }

private:
    stereoChorusCore m_core;
};

OV_REGISTER_FX(StereoChorusCoreHarness);
const bool kRegistered = DSPLib::registerExtraFxId("Test.stereoChorusCore", "StereoChorusCoreHarness");

} // namespace
