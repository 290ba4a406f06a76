// American transistor-era head with volume, treble, bass and contour, a mid-boost switch, a
// squared-cosine tremolo and a built-in spring reverb run on its output.
#include "dsp/framework/EmbeddedFx.h"
#include "dsp/effects/amps/vintage/PushPullShared.h"
#include "dsp/effects/reverb/Fx63SpringZede2.h"
#include "dsp/framework/FxRegistry.h"

namespace {

using namespace Vintage;

enum { kVolume, kTreble, kBass, kContour, kSpeed, kIntensity, kMidBoost, kReverb, kKnobs };

constexpr const wchar_t* kMidLabels[] = {L"Mid Boost Off", L"Mid Boost On"};

// Applied (and re-applied after a rate change) in the order 0, 2, 1, 3, 4, 5, 6, 7.
const DSPLib::ParamSpec kTable[kKnobs] = {
    DSPLib::knob(kIndexNames[0], 0.5f, 0),  DSPLib::knob(kIndexNames[1], 0.5f, 2),
    DSPLib::knob(kIndexNames[2], 0.5f, 1),  DSPLib::knob(kIndexNames[3], 0.6f, 3),
    DSPLib::knob(kIndexNames[4], 0.f, 4),   DSPLib::knob(kIndexNames[5], 0.f, 5),
    DSPLib::choice(kIndexNames[6], 1.f, DSPLib::kOffOn, kMidLabels, 6), DSPLib::knob(kIndexNames[7], 0.15f, 7),
};

namespace volume {
constexpr double pts[] = {0, 0.15, 0.6, 0.75, 0.9, 1};
constexpr double v1[][3] = {{18.2, 2000, 2}, {18.2, 2000, 2}, {10.2, 1600, 2}, {5.2, 1700, 2}, {2, 2800, 2}, {0, 2800, 2}};
constexpr double v2[][3] = {{-9, 22, 2.3}, {-9, 22, 2.3}, {-8, 24, 2.3}, {-8, 23, 2.3}, {-8, 23, 2.3}, {-8, 23, 2.3}};
constexpr double gainDb[] = {-100, -13.2, 0.8, 6.8, 10.45, 13};
} // namespace volume

constexpr double kP5[] = {0, 0.25, 0.5, 0.75, 1};
namespace treble {
constexpr double t1[][3] = {{0.9, 600, 4}, {0.4, 600, 4}, {0, 600, 4}, {-0.4, 600, 4}, {-0.8, 600, 4}};
constexpr double t2[][3] = {{-8.5, 1750, 2.6}, {-3.3, 1300, 2.8}, {0, 1300, 2.8}, {2.55, 1080, 2.6}, {4.7, 920, 1.8}};
constexpr double t3[][3] = {{1.8, 550, 0.65}, {0.8, 530, 0.7}, {0, 530, 0.7}, {-0.7, 410, 0.75}, {-1.7, 420, 0.75}};
} // namespace treble
namespace bass {
constexpr double b1[][3] = {{2.8, 650, 0.7}, {0.4, 430, 0.7}, {0, 430, 0.7}, {-0.3, 400, 0.7}, {-0.35, 400, 0.7}};
constexpr double b2[][3] = {{-16, 115, 1.5}, {-3.6, 50, 1.5}, {0, 50, 1.5}, {3.5, 30, 1.5}, {5.2, 27, 1.5}};
} // namespace bass
namespace contour {
constexpr double c1[][3] = {{-8.5, 810, 1.1}, {-2.8, 740, 0.8}, {0, 740, 0.8}, {1.75, 675, 0.65}, {3, 655, 0.6}};
constexpr double c2[][3] = {{-1.8, 800, 4}, {-0.8, 800, 4}, {0, 800, 4}, {0.6, 800, 4}, {1, 800, 4}};
constexpr double c3[][3] = {{0.6, 230, 0.8}, {0.2, 190, 0.8}, {0, 190, 0.8}, {-0.2, 120, 0.8}, {-0.2, 120, 0.8}};
} // namespace contour

} // namespace

class ampSunn100s : public VintageAmp {
public:
    ampSunn100s() : VintageAmp(kTable, 2, 2.5f)
    {
        m_spring.powerOn(true);
        m_spring.setParameter(2, 0.4f);
        m_spring.setParameter(0, 0.3f);
        onSampleRateChanged();
        applyDefaults();
    }

protected:
    void onSampleRateChanged() override
    {
        const float rate = LibCommon::sampleRate;
        m_hpIn.setHPF(5.f);
        m_hpOut.setHPF(10.f);
        m_pre.setRate();
        m_power.setRate();
        setupAsymPre(m_pre.form);
        setupUsPower(m_power.form, rate);
        m_power.form.gi = 1.0901845f; // the master, fixed at 0.65
        m_path.setFrom(kMaster,
                       {{Kind::HS, 0.5f, 9000.f, 2.1f}, {Kind::LS, 0.675f, 69.f, 3.5f}, {Kind::PK, 0.2375f, 620.f, 0.35f}});
        setupTransformer(m_transformer, rate);
        m_path.setFrom(kVoicing, {{Kind::LS, -6.f, 18.f, 3.5f},
                                  {Kind::LS, 6.1f, 200.f, 3.f},
                                  {Kind::PK, -4.f, 670.f, 0.7f},
                                  {Kind::HS, 3.5f, 1850.f, 3.5f},
                                  {Kind::HS, 1.35f, 4800.f, 3.f}});
        m_vol.setFrom(2, {{Kind::PK, 6.f, 670.f, 0.5f}});
        // A rate change restarts the tremolo's glides.
        m_trem.rate = 0.f;
        m_trem.depth = 0.5f;
        m_trem.counter = 0;
        m_spring.setSampleRate(rate);
        m_spring.fxOnSampleRateChanged();
    }

    void onParameter(int index, float v) override
    {
        switch (index) {
        case kVolume:
            m_vol.set({row(Kind::HS, v, volume::pts, volume::v1), row(Kind::LS, v, volume::pts, volume::v2)});
            m_volPlain.set({row(Kind::HS, v, volume::pts, volume::v1), row(Kind::LS, v, volume::pts, volume::v2)});
            m_pre.form.gi = gain(map(v, volume::pts, volume::gainDb));
            break;
        case kTreble:
            m_path.setFrom(kTone + 5, {row(Kind::LS, v, kP5, treble::t1), row(Kind::HS, v, kP5, treble::t2),
                                       row(Kind::PK, v, kP5, treble::t3)});
            break;
        case kBass:
            m_path.setFrom(kTone, {row(Kind::PK, v, kP5, bass::b1), row(Kind::LS, v, kP5, bass::b2)});
            break;
        case kContour:
            m_path.setFrom(kTone + 2, {row(Kind::PK, v, kP5, contour::c1), row(Kind::HS, v, kP5, contour::c2),
                                       row(Kind::PK, v, kP5, contour::c3)});
            break;
        case kSpeed: m_trem.targetRate = (float)(0.6 + 4.4 * (double)v); break;
        case kIntensity:
            m_trem.targetDepth = v;
            m_trem.comp = gain(7.0 * (1.0 - v));
            break;
        case kReverb:
            m_spring.setParameter(1, v);
            m_reverbOn = (double)v > 0.01;
            break;
        case kMidBoost: m_boost = choice(kMidBoost) == 1; break;
        default: break;
        }
    }

    void kernel(const float* in, float* w, int n) override
    {
        // Each high-pass runs on the loop of the chain after it.
        FiltOnePole::HpRun hpIn = m_hpIn.hpRun(), hpOut = m_hpOut.hpRun();
        // The volume filters' states follow whichever chain runs; the boost's stay in m_vol.
        const bool boost = m_boost;
        if (boost != m_boostRan) {
            if (boost)
                m_vol.takeStates(0, m_volPlain, 0, 2);
            else
                m_volPlain.takeStates(0, m_vol, 0, 2);
            m_boostRan = boost;
        }
        if (boost)
            m_vol.process(in, w, n, hpIn);
        else
            m_volPlain.process(in, w, n, hpIn);
        m_hpIn.keep(hpIn);
        m_pre.process(w, w, n);
        m_path.process(w, w, n, hpOut);
        m_hpOut.keep(hpOut);
        m_power.process(w, w, n);
        m_transformer.process(w, w, n);
        m_trem.process(w, n, LibCommon::sampleRate);
    }

    void afterGain(float* x, int n) override
    {
        if (!m_reverbOn) return;
        splitAtSwitch(m_spring, n, [&](int pos, int len) {
            float* io[1] = {x + pos};
            m_spring.process(io, io, len);
        });
    }

    void clearState() override
    {
        m_hpIn.clearState();
        m_hpOut.clearState();
        m_vol.clear();
        m_volPlain.clear();
        m_path.clear();
        m_pre.clear();
        m_power.clear();
        m_transformer.clear();
        m_trem.clear();
        m_spring.reset();
    }

private:
    FiltOnePole m_hpIn, m_hpOut;
    // The volume filters and the mid boost on their outputs as one wavefront; m_volPlain runs
    // the volume filters alone while the boost is off.
    Chain<3> m_vol;
    Chain<2> m_volPlain;
    bool m_boostRan = true;
    bool m_boost = false; // the mid boost switch, kept on its change (kernel reads it each call)
    // Voicing, tone (B1, B2, C1, C2, C3, T1, T2, T3) and master filters in series on one
    // wavefront: sixteen sections fill four registers.
    static constexpr int kVoicing = 0, kTone = 5, kMaster = 13;
    Chain<16> m_path;
    Stage<AsymClipper> m_pre;
    Stage<PushPullClipper> m_power;
    TransformerStage m_transformer;
    CosTremolo m_trem;
    Fx63SpringZede2 m_spring;
    bool m_reverbOn = true;
};

OV_REGISTER_FX(ampSunn100s);
