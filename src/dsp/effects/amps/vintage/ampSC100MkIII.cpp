// British hundred-watt head whose jumper sets how hard a bass-cut bright path and a full-range
// path drive the preamp; a tone stack of two middle branches mixed by the bass knob, presence in
// the power amp, an output transformer, two output peaks and a master.
#include "dsp/effects/amps/vintage/PushPullShared.h"
#include "dsp/framework/FxRegistry.h"

namespace {

using namespace Vintage;

// The enumerators index kTable, kIndexNames and the switch in onParameter alike, so a new control
// has to take the same place in all of them; kKnobs stays last because it is the count.
enum { kJumper, kVolume, kBass, kMiddle, kTreble, kPresence, kMaster, kKnobs };

constexpr const wchar_t* kJumperLabels[] = {L"Jump1", L"Jump2"};

const DSPLib::ParamSpec kTable[kKnobs] = {
    DSPLib::choice(kIndexNames[0], 0.f, DSPLib::kOffOn, kJumperLabels), DSPLib::knob(kIndexNames[1], 0.4f),
    DSPLib::knob(kIndexNames[2], 0.35f), DSPLib::knob(kIndexNames[3], 0.5f), DSPLib::knob(kIndexNames[4], 0.6f),
    DSPLib::knob(kIndexNames[5], 0.55f), DSPLib::knob(kIndexNames[6], 0.55f),
};

namespace volume {
constexpr double pts[] = {0, 0.05, 0.25, 0.5, 0.75, 1};
constexpr double db[] = {-50, -13.7, 0.3, 6.32, 9.83, 12.3};
} // namespace volume

namespace bass {
// Nine breakpoints pair with nine rows in each table below. All three tables hold a gain of 0 at
// 0.5, so the bass sections are flat with the knob centred.
constexpr double pts[] = {0, 0.2, 0.3, 0.4, 0.5, 0.63, 0.75, 0.88, 1};
constexpr double b1[][3] = {{-34, 115, 3.6}, {-16, 150, 2.6}, {-11.4, 150, 2}, {-1.32, 100, 1.7}, {0, 100, 1.7},
                            {2, 95, 1.5},    {3.35, 82, 1.5}, {5.2, 88, 1.5},  {6.7, 88, 1.5}};
constexpr double b2[][3] = {{4.3, 350, 1.6},    {4.3, 450, 3},    {4.5, 400, 2.8},  {0.32, 370, 2.8}, {0, 370, 2.8},
                            {-0.54, 390, 3.1}, {-0.8, 380, 3.1}, {-1.5, 375, 3.1}, {-2, 375, 3.1}};
constexpr double b3[][3] = {{4, 290, 0.8},      {2.62, 298, 1},    {1.3, 295, 1.2},   {0.2, 290, 1.2}, {0, 290, 1.2},
                            {-0.23, 290, 1.4}, {-0.37, 290, 1.4}, {-0.45, 295, 1.7}, {-0.53, 295, 1.7}};
} // namespace bass

constexpr double kP5[] = {0, 0.25, 0.5, 0.75, 1};
namespace middle {
// At 0 the low shelves of a1 and a2 pull against each other: -12 and +12.8 leave about +0.8 dB far
// below both corners, so the audible change is a dip higher up. Retuning one table alone would
// shift the whole low end.
constexpr double a1[][3] = {{-12, 550, 1.8}, {-8.8, 450, 2.2}, {0, 450, 2.2}, {5, 450, 1.7}, {7, 500, 1.7}};
constexpr double a2[][3] = {{12.8, 440, 5.8}, {9.15, 420, 5}, {0, 420, 5}, {-5.35, 300, 5}, {-7.72, 270, 5.5}};
constexpr double a3[][3] = {{-7.8, 540, 1.4}, {-3.3, 400, 1.2}, {0, 400, 1.2}, {1, 300, 1.4}, {0.9, 280, 1}};
constexpr double a4[][3] = {{-0.25, 2500, 0.5}, {0.23, 5500, 0.5}, {0, 5500, 0.5}, {-0.28, 3500, 0.6}, {-0.55, 3100, 0.55}};
constexpr double b1[][3] = {{-9.2, 750, 1.85}, {-3.2, 830, 1.8}, {0, 830, 1.8}, {2.09, 850, 1.9}, {3.6, 850, 1.8}};
constexpr double b2[][3] = {{-0.2, 2300, 0.6}, {0.26, 5000, 0.45}, {0, 5000, 0.45}, {-0.3, 3100, 0.5}, {-0.65, 2700, 0.5}};
} // namespace middle

namespace treble {
constexpr double t1[][3] = {{2, 1400, 4}, {1, 1200, 4}, {0, 1200, 4}, {-0.85, 900, 3.5}, {-1.65, 820, 3.5}};
constexpr double t2[][3] = {{-8.5, 5200, 1.9}, {-3.3, 3800, 1.8}, {0, 3800, 1.8}, {2.85, 3400, 1.8}, {5.7, 3500, 1.7}};
constexpr double t3[][3] = {{1.9, 340, 0.75}, {0.87, 335, 0.85}, {0, 335, 0.85}, {-0.87, 325, 0.9}, {-1.7, 315, 1.1}};
constexpr double t4[][3] = {{0.18, 80, 0.7}, {0.02, 80, 0.7}, {0, 80, 0.7}, {-0.05, 80, 0.7}, {-0.15, 100, 0.7}};
} // namespace treble

} // namespace

// The rate callback designs the fixed parts, onParameter redesigns the sections a knob owns or
// stores a plain gain, and kernel reads the results block by block. Signal runs from the two
// volume paths through preamp, voicing, parallel middle branches, bass, treble and presence, then
// power stage, transformer and output peaks.
class ampSC100MkIII : public VintageAmp {
public:
    ampSC100MkIII() : VintageAmp(kTable, 2, 1.41f)
    {
        // Both calls belong in this body: virtual dispatch reaches this class's overrides only
        // once the base constructor has finished and the members exist.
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
        setupBritPre(m_pre.form, 2.81838274f, 0.251188636f, rate);
        setupBritPower(m_power.form, rate);
        setupTransformer(m_transformer, rate);
        // No knob touches these two peaks, so this is the one place that designs them.
        m_out.set({{Kind::PK, 3.5f, 1600.f, 0.7f}, {Kind::PK, 2.f, 3200.f, 0.7f}});
    }

    void onParameter(int index, float v) override
    {
        switch (index) {
        case kJumper:
            // The six sections are the same for both jumper positions, yet this case is the only
            // place that designs them, so it has to run before the voicing has its shape.
            m_voicing.set({{Kind::LS, -6.f, 28.f, 2.5f},
                           {Kind::HS, 9.75f, 2000.f, 1.9f},
                           {Kind::LS, -7.f, 600.f, 2.4f},
                           {Kind::LS, 13.f, 140.f, 2.85f},
                           {Kind::PK, -3.1f, 295.f, 1.05f},
                           {Kind::LS, -6.f, 26.f, 3.f}});
            // The jumper decides how the volume is shared between the paths, so both path gains
            // are recomputed from the stored volume.
            setVolume(param(kVolume));
            break;
        case kVolume: setVolume(v); break;
        case kBass:
            m_back.setFrom(0, {row(Kind::LS, v, bass::pts, bass::b1), row(Kind::LS, v, bass::pts, bass::b2),
                               row(Kind::PK, v, bass::pts, bass::b3)});
            // Knob 0 gives a mix of 1, 0.25 gives 0.5, and from 0.5 upward the clamp holds it at
            // 0, so in the upper half bass acts through its three sections alone.
            m_mix = std::fmax(0.f, 2.f * (0.5f - v));
            break;
        case kMiddle:
            m_midA.set({row(Kind::LS, v, kP5, middle::a1), row(Kind::LS, v, kP5, middle::a2), row(Kind::PK, v, kP5, middle::a3),
                        row(Kind::PK, v, kP5, middle::a4)});
            m_midB.set({row(Kind::LS, v, kP5, middle::b1), row(Kind::PK, v, kP5, middle::b2)});
            break;
        case kTreble:
            // Four sections from index 3 fill 3 to 6. A wrong start index would overwrite the bass
            // or presence sections that share this chain.
            m_back.setFrom(3, {row(Kind::LS, v, kP5, treble::t1), row(Kind::HS, v, kP5, treble::t2),
                               row(Kind::PK, v, kP5, treble::t3), row(Kind::PK, v, kP5, treble::t4)});
            break;
        case kPresence: {
            // The British presence group without its two fixed filters.
            using namespace britPresence;
            // pts here is britPresence's table; the same name in this file sits inside other
            // namespaces and does not clash. The last section moves in gain only, with its 30 Hz
            // corner fixed.
            m_back.setFrom(7, {row(Kind::PK, v, pts, pk), row(Kind::HS, v, pts, hs), {Kind::LS, map(v, pts, lsGain), 30.f, 4.f}});
            m_presenceGain = gain(map(v, pts, gainDb));
            break;
        }
        // Two laws meet at unity: below 0.4 the gain is linear (0.2 gives 0.5, and 0 is silence),
        // above it rises in decibels to 11 dB at 1. The default 0.55 gives 0.15 * 11 / 0.6 = 2.75
        // dB.
        case kMaster: m_master = (double)v < 0.4 ? v / 0.4f : gain((v - 0.4) * 11.0 / 0.6); break;
        default: break;
        }
    }

    void kernel(const float* in, float* w, int n) override
    {
        // The input high-pass on the bright filter's loop, storing what the mix reads.
        float* b = m_scratchA.data;
        // The hook leaves the high-passed input in w as the direct path while the chain writes the
        // bright path to b, so the two buffers must differ.
        StoreTo<FiltOnePole::HpRun> hpIn{m_hpIn.hpRun(), w};
        m_bright.process(in, b, n, hpIn);
        // Handing the run's state back lets the next block continue the high-pass where this one
        // stopped.
        m_hpIn.keep(hpIn.pre);
        mixGains(b, w, w, n, m_gainA, m_gainB);
        m_pre.process(w, w, n);
        // The high-pass after the preamp on the voicing's loop.
        FiltOnePole::HpRun hp = m_hpOut.hpRun();
        m_voicing.process(w, w, n, hp);
        m_hpOut.keep(hp);
        // Scratch A is free again here, since mixGains has already folded the bright path into w.
        float* a = m_scratchA.data;
        float* c = m_scratchB.data;
        // The short middle branch on the long one's loop (both read w).
        Chain<2>::Beside midB = m_midB.beside(c);
        m_midA.process(w, a, n, midB);
        m_midB.keep(midB);
        // w is overwritten only now, after both branches have read it.
        mixBranches(a, c, w, n, m_mix);
        Through none;
        GainBy presence{m_presenceGain};
        // The presence gain lands ahead of the power stage, so it also changes how hard that stage
        // is driven.
        m_back.process(w, w, n, none, presence);
        m_power.process(w, w, n);
        m_transformer.process(w, w, n);
        GainBy master{m_master};
        // The master comes after both clipping stages and the transformer, so it changes loudness
        // without changing the distortion.
        m_out.process(w, w, n, none, master);
    }

    // Each member that carries signal between blocks is listed; a filter or stage added to the
    // class needs a line here, or its old tail survives a reset. Gains and the mix are settings
    // and stay.
    void clearState() override
    {
        m_hpIn.clearState();
        m_hpOut.clearState();
        m_bright.clear();
        m_voicing.clear();
        m_midA.clear();
        m_midB.clear();
        m_back.clear();
        m_out.clear();
        m_pre.clear();
        m_power.clear();
        m_transformer.clear();
    }

private:
    // Both paths read one decibel curve at different knob positions. With volume 0.5, Jump1 reads
    // the bright path at 0.5 (6.32 dB) and the direct path at 0.15; Jump2 reads the direct path at
    // 0.5 and the bright path at 0.05 (-13.7 dB). At 0 both sit at -50 dB, which is quiet but not
    // silent.
    void setVolume(float v)
    {
        const bool jump2 = choice(kJumper) == 1;
        const float bright = jump2 ? (float)(0.1 * (double)v) : v;
        const float direct = jump2 ? v : (float)(0.3 * (double)v);
        m_gainA = gain(map(bright, volume::pts, volume::db));
        m_gainB = gain(map(direct, volume::pts, volume::db));
        // This shelf does not depend on v; it is designed here because no other method sets
        // m_bright.
        m_bright.set({{Kind::LS, -30.f, 52.f, 2.1f}});
    }

    FiltOnePole m_hpIn, m_hpOut;
    Chain<1> m_bright;
    // A scales the bright path and B the direct one, in the order mixGains receives them.
    float m_gainA = 1.f, m_gainB = 1.f;
    Chain<6> m_voicing;
    Chain<4> m_midA;
    Chain<2> m_midB;
    float m_mix = 0.f;
    // Bass (sections 0 to 2), treble (3 to 6), presence (7 to 9): one wavefront.
    Chain<10> m_back;
    float m_presenceGain = 1.f;
    Chain<2> m_out;
    float m_master = 1.f;
    Stage<ShiftedClipper> m_pre;
    Stage<PushPullClipper> m_power;
    TransformerStage m_transformer;
};

OV_REGISTER_FX(ampSC100MkIII);
