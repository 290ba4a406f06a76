// Two-channel British plexi-era amp: two voiced preamp paths usable alone or jumpered, a
// tone stack of two middle branches cross-faded by the treble knob, presence in the power amp
// and an output transformer.
#include "dsp/effects/amps/vintage/PushPullShared.h"
#include "dsp/framework/FxRegistry.h"

namespace {

using namespace Vintage;

enum { kChannel, kLoud1, kLoud2, kBass, kMiddle, kTreble, kPresence, kKnobs };
enum { kCh1, kCh2, kJump1, kJump2 };

const DSPLib::ParamSpec kTable[kKnobs] = {
    DSPLib::choice(kIndexNames[0], 0.f, kFourWayValues, kFourWayLabels, 0, nullptr, decodeFourWay),
    DSPLib::knob(kIndexNames[1], 0.3f), DSPLib::knob(kIndexNames[2], 0.2f), DSPLib::knob(kIndexNames[3], 0.3f),
    DSPLib::knob(kIndexNames[4], 0.6f), DSPLib::knob(kIndexNames[5], 0.5f), DSPLib::knob(kIndexNames[6], 0.5f),
};

namespace loud1 {
constexpr double pts[] = {0, 0.1, 0.2, 0.5, 0.8, 0.9, 1};
constexpr double hs[][3] = {{23.3, 1975, 2.35}, {23.3, 1975, 2.35}, {19.5, 1880, 2.25}, {13.25, 2100, 2.1},
                            {8.25, 2600, 1.7},  {6.4, 2400, 1.4},   {5.3, 1600, 2.0}};
constexpr double ls[][3] = {{-1, 20, 3}, {-1, 20, 3}, {-1, 20, 3}, {-1, 20, 3}, {-3, 20, 3}, {-4, 20, 3}, {-5, 21, 2.8}};
constexpr double gainDb[] = {-50, -10.2, -5.2, 1.65, 6.7, 8.6, 10.7};
} // namespace loud1

namespace loud2 {
constexpr double pts[] = {0, 0.1, 0.3, 0.5, 0.7, 0.9, 1};
constexpr double hs1[][3] = {{-1.3, 20000, 2}, {-1.3, 20000, 2}, {-1.6, 19200, 2}, {-1.6, 19200, 2},
                             {-1.6, 19200, 2}, {-1.5, 20000, 2}, {-1.5, 20000, 2}};
constexpr double hs2[][3] = {{-20, 5900, 2},   {-20, 5900, 2}, {-20.5, 5500, 2}, {-20.5, 5400, 2},
                             {-20.5, 5400, 2}, {-20, 5800, 2}, {-18.8, 6000, 2}};
constexpr double ls[][3] = {{-1.1, 20, 4}, {-1.1, 20, 4}, {-1.1, 20, 4}, {-1.7, 20, 3},
                            {-2.3, 20, 3}, {-4, 20, 2.8}, {-5.5, 20, 2.7}};
constexpr double gainDb[] = {-30.1, -10.1, -2.2, 1.8, 5.05, 8.6, 10.7};
} // namespace loud2

constexpr double kP5[] = {0, 0.25, 0.5, 0.75, 1};

namespace middle {
constexpr double a1[][3] = {{0.5, 200, 0.7}, {0.2, 180, 0.7}, {0, 180, 0.7}, {-0.1, 140, 0.7}, {-0.12, 140, 0.7}};
constexpr double a2[][3] = {{-7.4, 1055, 0.95}, {-2, 970, 0.67}, {0, 970, 0.67}, {1.12, 920, 0.6}, {1.87, 910, 0.55}};
constexpr double a3[][3] = {{-3.5, 740, 6}, {-1.4, 550, 5}, {0, 550, 5}, {1, 380, 4}, {1.7, 350, 4}};
constexpr double b1[][3] = {{0.82, 245, 0.65}, {0.4, 245, 0.65}, {0, 245, 0.65}, {-0.25, 200, 0.65}, {-0.43, 185, 0.65}};
constexpr double b2[][3] = {{-9.7, 584, 1.5}, {-3.28, 565, 1}, {0, 565, 1}, {2.02, 548, 0.75}, {3.44, 541, 0.68}};
constexpr double b3[][3] = {{-0.35, 1500, 0.6}, {-0.12, 1500, 0.6}, {0, 1500, 0.6}, {0.09, 1700, 0.6}, {0.12, 2000, 0.6}};
} // namespace middle

namespace bass {
constexpr double ls[][3] = {{-17, 112, 1.35}, {-5.6, 38, 1.35}, {0, 38, 1.35}, {2.3, 29, 1.4}, {3.2, 29, 1.4}};
constexpr double pk[][3] = {{2.45, 700, 0.57}, {0.41, 450, 0.6}, {0, 450, 0.6}, {-0.13, 395, 0.55}, {-0.19, 395, 0.55}};
} // namespace bass

namespace treble {
constexpr double ls1[][3] = {{-1.25, 315, 2.5}, {-0.75, 350, 2.3}, {0, 350, 2.3}, {1.43, 300, 3}, {4.1, 320, 2.6}};
constexpr double ls2[][3] = {{1.8, 1200, 5}, {1, 1000, 5}, {0, 1000, 5}, {-2.05, 850, 5}, {-5.3, 780, 5}};
constexpr double hs[][3] = {{-6, 2100, 2.3}, {-2.5, 1750, 2.3}, {0, 1750, 2.3}, {4.1, 1250, 2.2}, {7.35, 1050, 1.5}};
} // namespace treble

} // namespace

class ampJTM45 : public VintageAmp {
public:
    ampJTM45() : VintageAmp(kTable, 2, 1.112f)
    {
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
        setupBritPre(m_pre.form, 2.8183827f, 0.2818383f, rate);
        setupBritPower(m_power.form, rate);
        m_jump2Shelf.set({{Kind::HS, -9.f, 10000.f, 1.6f}});
        setupTransformer(m_transformer, rate);
    }

    void onParameter(int index, float v) override
    {
        switch (index) {
        case kChannel:
            m_channel = choice(kChannel);
            m_voicing.set({{Kind::LS, 7.f, 205.f, 2.8f},
                           {Kind::LS, -3.f, 26.f, 4.f},
                           {Kind::PK, -3.7f, 805.f, 0.55f},
                           {Kind::HS, 2.5f, 3000.f, 2.6f}});
            m_midA.setOne(0, kVoicingLast);
            m_midB.setOne(0, kVoicingLast);
            setLoud1(param(kLoud1));
            setLoud2(param(kLoud2));
            break;
        case kLoud1: setLoud1(v); break;
        case kLoud2: setLoud2(v); break;
        case kBass:
            m_back.setOne(0, row(Kind::LS, v, kP5, bass::ls));
            m_back.setOne(1, row(Kind::PK, v, kP5, bass::pk));
            break;
        case kMiddle:
            m_midA.setFrom(1, {row(Kind::PK, v, kP5, middle::a1), row(Kind::PK, v, kP5, middle::a2),
                               row(Kind::HS, v, kP5, middle::a3)});
            m_midB.setFrom(1, {row(Kind::PK, v, kP5, middle::b1), row(Kind::PK, v, kP5, middle::b2),
                               row(Kind::PK, v, kP5, middle::b3)});
            break;
        case kTreble:
            m_back.setOne(2, row(Kind::LS, v, kP5, treble::ls1));
            m_back.setOne(3, row(Kind::LS, v, kP5, treble::ls2));
            m_back.setOne(4, row(Kind::HS, v, kP5, treble::hs));
            m_midMix = std::fmax(0.f, 2.f * (v - 0.5f));
            break;
        case kPresence: m_powerGain = setBritPresence(m_back, v, 5); break;
        default: break;
        }
    }

    void kernel(const float* in, float* w, int n) override
    {
        preamp(in, w, n);
        tonestack(w, n);
        Through none;
        GainBy g{m_powerGain};
        m_back.process(w, w, n, none, g);
        m_power.process(w, w, n);
        m_transformer.process(w, w, n);
    }

    void clearState() override
    {
        m_hpIn.clearState();
        m_hpOut.clearState();
        m_ch1.clear();
        m_ch2.clear();
        m_jumpA.clear();
        m_jumpB.clear();
        m_jump2Shelf.clear();
        m_voicing.clear();
        m_midA.clear();
        m_midB.clear();
        m_back.clear();
        m_pre.clear();
        m_power.clear();
        m_transformer.clear();
    }

private:
    // Loudness 1 voices the channel-1 path and jumpered path A alike; loudness 2 the channel-2
    // path and path B (a path not in use is redesigned too, so it is current when selected).
    void setLoud1(float v)
    {
        using namespace loud1;
        const Design hs = row(Kind::HS, v, pts, loud1::hs), lsd = row(Kind::LS, v, pts, loud1::ls);
        m_ch1.set({hs, lsd});
        m_jumpA.set({hs, lsd});
        m_gain1 = gain(map(v, pts, gainDb));
    }
    void setLoud2(float v)
    {
        using namespace loud2;
        const Design h1 = row(Kind::HS, v, pts, hs1), h2 = row(Kind::HS, v, pts, hs2), l = row(Kind::LS, v, pts, loud2::ls);
        m_ch2.set({h1, h2, l});
        m_jumpB.set({h1, h2, l});
        m_gain2 = gain(map(v, pts, gainDb));
    }

    void preamp(const float* in, float* w, int n)
    {
        // A single channel's filters run the input high-pass on their own loop.
        FiltOnePole::HpRun hp = m_hpIn.hpRun();
        switch (m_channel) {
        case kCh1: {
            GainBy g{m_gain1};
            m_ch1.process(in, w, n, hp, g);
            m_hpIn.keep(hp);
            break;
        }
        case kCh2: {
            GainBy g{m_gain2};
            m_ch2.process(in, w, n, hp, g);
            m_hpIn.keep(hp);
            break;
        }
        default: {
            // Path A on path B's loop, both after the high-pass.
            float* b = m_scratchA.data;
            Then<FiltOnePole::HpRun, Chain<2>::Beside> hooks{hp, m_jumpA.beside(w)};
            m_jumpB.process(in, b, n, hooks);
            m_hpIn.keep(hooks.a);
            m_jumpA.keep(hooks.b);
            mixGains(w, b, w, n, m_gain1, m_gain2);
            if (m_channel == kJump2) {
                applyGain(w, w, n, 1.2589254f);
                m_jump2Shelf.process(w, n);
            }
            break;
        }
        }
        m_pre.process(w, w, n);
    }

    // The output high-pass of the preamp on the voicing's loop, then the tone stack.
    void tonestack(float* w, int n)
    {
        FiltOnePole::HpRun hp = m_hpOut.hpRun();
        m_voicing.process(w, w, n, hp);
        m_hpOut.keep(hp);
        float* a = m_scratchA.data;
        float* b = m_scratchB.data;
        // The two middle branches, each headed by the voicing's last section, on one wavefront.
        Chain<4>::processPair(m_midA, m_midB, w, a, w, b, n);
        mixBranches(a, b, w, n, m_midMix);
    }

    int m_channel = kCh1;
    FiltOnePole m_hpIn, m_hpOut;
    Chain<2> m_ch1, m_jumpA;
    Chain<3> m_ch2, m_jumpB;
    Chain<1> m_jump2Shelf;
    float m_gain1 = 1.f, m_gain2 = 1.f;
    // The voicing's last section heads both middle branches (each keeps a copy; both see the
    // same input, so the copies stay equal): the voicing fills one register and the branches'
    // second register has room for it.
    static constexpr Design kVoicingLast{Kind::LS, -16.f, 28.f, 4.f};
    Chain<4> m_voicing;
    Chain<4> m_midA, m_midB;
    float m_midMix = 0.f;
    // After the middle mix: bass (sections 0, 1), treble (2 to 4), presence (5 to 9).
    Chain<10> m_back;
    float m_powerGain = 1.f;
    Stage<ShiftedClipper> m_pre;
    Stage<PushPullClipper> m_power;
    TransformerStage m_transformer;
};

OV_REGISTER_FX(ampJTM45);
