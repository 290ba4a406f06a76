// Big American combo head: input level, an interacting bass/middle/treble stack, a bright switch
// that depends on the input level, a 2750 Hz peak, volume, and a squared-cosine vibrato. No output
// transformer; one instance per channel.
#include "dsp/effects/amps/vintage/PushPullShared.h"
#include "dsp/framework/FxRegistry.h"

namespace {

using namespace Vintage;

enum { kBright, kInput, kBass, kMiddle, kTreble, kPeak, kVolume, kVibrato, kSpeed, kIntensity, kKnobs };

constexpr const wchar_t* kBrightLabels[] = {L"Bright Off", L"Bright On"};
constexpr const wchar_t* kVibratoLabels[] = {L"Vibrato Off", L"Vibrato On"};

const DSPLib::ParamSpec kTable[kKnobs] = {
    DSPLib::choice(kIndexNames[0], 0.f, DSPLib::kOffOn, kBrightLabels), DSPLib::knob(kIndexNames[1], 0.4f),
    DSPLib::knob(kIndexNames[2], 0.5f), DSPLib::knob(kIndexNames[3], 0.4f), DSPLib::knob(kIndexNames[4], 0.6f),
    DSPLib::knob(kIndexNames[5], 0.5f), DSPLib::knob(kIndexNames[6], 0.3f),
    DSPLib::choice(kIndexNames[7], 0.f, DSPLib::kOffOn, kVibratoLabels), DSPLib::knob(kIndexNames[8], 0.5f),
    DSPLib::knob(kIndexNames[9], 0.6f),
};

constexpr double kP5[] = {0, 0.25, 0.5, 0.75, 1};

namespace treble {
constexpr double gainDb[] = {1, 0, 0, 0, 0};
constexpr double f1Hz[] = {50, 40, 40, 40, 40};
constexpr double f2Db[] = {-3, -5, -5, -5, -5};
constexpr double f3Q[] = {0.3, 0.5, 0.5, 0.5, 0.5};
constexpr double f4[][3] = {{-1.5, 6000, 4.5}, {12, 1200, 4.5}, {17, 980, 4.5}, {20, 900, 4.5}, {23, 850, 4}};
constexpr double f5[][3] = {{11, 300, 3}, {10.5, 300, 5}, {10.5, 270, 5.5}, {10.5, 260, 5.5}, {10.5, 230, 5.5}};
} // namespace treble

namespace middle {
constexpr double gainDb[] = {-11.5, -3, 0, 1.5, 3.5};
constexpr double f4[][3] = {{11, -130, 0}, {3, 0, 0}, {0, 0, 0}, {-1, 20, -2}, {-3, 20, -2}};
constexpr double f5Db[] = {10.5, 3, 0, -1.2, -3.2};
constexpr double f5Hz[] = {50, 10, 0, 0, -10};
} // namespace middle

// Offsets that jump at 0.25 and 0.5: `l` is the limit from below, `r` the value on the point
// (the knob on a jump takes the piece above it).
namespace bass {
constexpr double gainL[] = {-1, -1, 1, -1.5, -2.3}, gainR[] = {-1, 0, 0, -1.5, -2.3};
constexpr double f1Db[] = {-12, -12, -10, -7, -6};
constexpr double f1Hz[] = {15, 15, 0, 0, 0};
constexpr double f4DbL[] = {-1, -1, 0, 1.5, 2.3}, f4DbR[] = {-1, 1, 0, 1.5, 2.3};
constexpr double f4Hz[] = {-80, 0, 0, 0, 0};
constexpr double f4Arg[] = {-0.5, 0, 0, 0, 0};
constexpr double f5Db[] = {-11.5, -4.8, 0, 4.5, 7.5};
constexpr double f5HzL[] = {-70, 30, 0, -10, -20}, f5HzR[] = {-70, -30, 0, -10, -20};
constexpr double f5Arg[] = {-1, -1, 0, -0.5, -1};
} // namespace bass

template <std::size_t N>
double up(float x, const double (&xs)[N], const double (&l)[N], const double (&r)[N])
{
    return KnobMap::at((double)x, xs, l, r, KnobMap::OnPoint::Upper);
}
template <std::size_t N>
double up(float x, const double (&xs)[N], const double (&ys)[N])
{
    return KnobMap::at((double)x, xs, ys, ys, KnobMap::OnPoint::Upper);
}
template <std::size_t N>
double col(float x, const double (&t)[N][3], int c)
{
    double y[N];
    for (std::size_t i = 0; i < N; ++i) y[i] = t[i][c];
    return KnobMap::at((double)x, kP5, y, KnobMap::OnPoint::Lower);
}

} // namespace

class ampDualShowman : public VintageAmp {
public:
    ampDualShowman() : VintageAmp(kTable, 1, 1.5f)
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
        ShiftedClipper& c = m_pre.form;
        c.gi = 0.81002796f;
        c.go = 1.f;
        c.K = knee(0.5f, -0.4f, 0.84139514f, 1.f, 4.f, 0.84139514f, 1.f, 4.f);
        c.a = envCoef(rate);
        c.k = 0.25f;
        PushPullClipper& p = m_power.form;
        setupBritPower(p, rate);
        p.gi = 0.53088444f;
        p.go = 1.1481537f;
        p.K = knee(0.25f, -0.15f, 0.84139514f, 1.f, 10.f, 0.84139514f, 1.f, 20.f);
    }

    void onParameter(int index, float v) override
    {
        switch (index) {
        case kInput:
            m_inputGain = gain(30.0 * v - 15.0);
            setUsBright(m_brightTone, v, kStack);
            break;
        case kBass:
        case kMiddle:
        case kTreble: updateTonestack(); break;
        case kPeak: setPost(1, {Kind::PK, 10.f * v - 5.f, 2750.f, (float)(0.28 - 0.08 * (double)v)}); break;
        case kVolume: updateVolume(v); break;
        case kSpeed: m_vibrato.targetRate = 4.f * v + 1.5f; break;
        case kIntensity:
            m_vibrato.targetDepth = v;
            m_vibrato.comp = gain(7.0 * (1.0 - v));
            break;
        default: break; // the switches only store their value
        }
    }

    void kernel(const float* in, float* w, int n) override
    {
        applyGain(in, w, n, m_inputGain);
        m_hpIn.HPF_Process(w, w, n);
        m_pre.process(w, w, n);
        m_hpOut.HPF_Process(w, w, n);
        applyGain(w, w, n, m_stackGain);
        tone(w, n, bright());
        m_power.process(w, w, n);
        if (param(kVibrato) >= 0.5f) m_vibrato.process(w, n, LibCommon::sampleRate);
    }

    // The two channels' instances on one pass: each stage of both runs at once where both take
    // it, and each channel comes out as its kernel() alone makes it.
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override
    {
        auto& other = static_cast<ampDualShowman&>(twin);
        const int n = mine.iSamples;
        if (n <= 0 || theirs.iSamples != n) return false;
        runPairPieces(*this, other, mine.ppIn[0], mine.ppOut[0], theirs.ppIn[0], theirs.ppOut[0], n,
                      [](ampDualShowman* const* amp, const float* const* from, float* const* w, int m) {
                          kernelPair(*amp[0], *amp[1], from[0], w[0], from[1], w[1], m);
                      });
        return true;
    }

    void clearState() override
    {
        m_hpIn.clearState();
        m_hpOut.clearState();
        m_pre.clear();
        m_power.clear();
        m_plainTone.clear();
        m_brightTone.clear();
        m_vibrato.clear();
    }

private:
    // kernel() of a over inA into wa and of b over inB into wb, one stage of both at a time.
    static void kernelPair(ampDualShowman& a, ampDualShowman& b, const float* inA, float* wa, const float* inB,
                           float* wb, int n)
    {
        if (chainQuads) {
            hpGainPair<true, false>(a.m_hpIn, b.m_hpIn, inA, wa, inB, wb, n, a.m_inputGain, b.m_inputGain);
        } else {
            scaled(inA, wa, n, a.m_inputGain);
            scaled(inB, wb, n, b.m_inputGain);
            hpPair(a.m_hpIn, b.m_hpIn, wa, wa, wb, wb, n);
        }
        Stage<ShiftedClipper>::processPair(a.m_pre, b.m_pre, wa, wa, wb, wb, n);
        const bool brightA = a.bright(), brightB = b.bright();
        // One tone pair: the output high-pass and the stack gain are its input hook.
        const bool hooked = chainQuads && brightA == brightB;
        if (!hooked) {
            if (chainQuads) {
                hpGainPair<false, true>(a.m_hpOut, b.m_hpOut, wa, wa, wb, wb, n, a.m_stackGain, b.m_stackGain);
            } else {
                hpPair(a.m_hpOut, b.m_hpOut, wa, wa, wb, wb, n);
                scaled(wa, wa, n, a.m_stackGain);
                scaled(wb, wb, n, b.m_stackGain);
            }
        }
        if (brightA != brightB) {
            a.tone(wa, n, brightA);
            b.tone(wb, n, brightB);
        } else {
            a.follow(brightA);
            b.follow(brightB);
            if (hooked) {
                HpPairIn<true> h(a.m_hpOut, b.m_hpOut, a.m_stackGain, b.m_stackGain);
                if (brightA)
                    BrightTone::processPair(a.m_brightTone, b.m_brightTone, wa, wa, wb, wb, n, h);
                else
                    PlainTone::processPair(a.m_plainTone, b.m_plainTone, wa, wa, wb, wb, n, h);
                h.keep(a.m_hpOut, b.m_hpOut);
            } else if (brightA) {
                BrightTone::processPair(a.m_brightTone, b.m_brightTone, wa, wa, wb, wb, n);
            } else {
                PlainTone::processPair(a.m_plainTone, b.m_plainTone, wa, wa, wb, wb, n);
            }
        }
        Stage<PushPullClipper>::processPair(a.m_power, b.m_power, wa, wa, wb, wb, n);
        if (a.param(kVibrato) >= 0.5f) a.m_vibrato.process(wa, n, LibCommon::sampleRate);
        if (b.param(kVibrato) >= 0.5f) b.m_vibrato.process(wb, n, LibCommon::sampleRate);
    }
    // The bright filters come in only above 0.5 (0.5 itself reads "Bright On").
    bool bright() const { return param(kBright) > 0.5f; }
    // The tone stack, the bright filters when on, the volume and the post filters, in place.
    void tone(float* w, int n, bool on)
    {
        follow(on);
        if (on)
            m_brightTone.process(w, n);
        else
            m_plainTone.process(w, n);
    }
    // The stack's and post filters' states go on in the chain that now runs; the bright
    // filters keep theirs while off.
    void follow(bool on)
    {
        if (on == m_brightRan) return;
        if (on) {
            m_brightTone.takeStates(0, m_plainTone, 0, kStack);
            m_brightTone.takeStates(kStack + 2, m_plainTone, kStack, 2);
        } else {
            m_plainTone.takeStates(0, m_brightTone, 0, kStack);
            m_plainTone.takeStates(kStack, m_brightTone, kStack + 2, 2);
        }
        m_brightRan = on;
    }
    void setPost(int k, const Design& d)
    {
        m_plainTone.setOne(kStack + k, d);
        m_brightTone.setOne(kStack + 2 + k, d);
    }
    // out = x g (in may equal out), kernel()'s loops four at a time.
    static void scaled(const float* x, float* out, int n, float g) { applyGain(x, out, n, g); }
    void updateTonestack()
    {
        const float t = param(kTreble), m = param(kMiddle), b = param(kBass);
        const bool scooped = t < 0.03f && m < 0.5f; // the middle offsets give way to the 4 kHz cut
        const double mg = scooped ? 0 : KnobMap::at((double)m, kP5, middle::gainDb);
        double m4[3] = {0, 0, 0}, m5g = 0, m5f = 0;
        if (!scooped) {
            for (int c = 0; c < 3; ++c) m4[c] = col(m, middle::f4, c);
            m5g = KnobMap::at((double)m, kP5, middle::f5Db);
            m5f = KnobMap::at((double)m, kP5, middle::f5Hz);
        }
        const double tsDb = KnobMap::at((double)t, kP5, treble::gainDb) + mg + up(b, kP5, bass::gainL, bass::gainR);
        m_stackGain = gain(tsDb);
        const float f1g = (float)up(b, kP5, bass::f1Db);
        const float f1f = (float)(KnobMap::at((double)t, kP5, treble::f1Hz) + up(b, kP5, bass::f1Hz));
        const float f2g = (float)KnobMap::at((double)t, kP5, treble::f2Db);
        const float f3q = (float)KnobMap::at((double)t, kP5, treble::f3Q);
        const float f4g = (float)(col(t, treble::f4, 0) + m4[0] + up(b, kP5, bass::f4DbL, bass::f4DbR));
        const float f4f = (float)(col(t, treble::f4, 1) + m4[1] + up(b, kP5, bass::f4Hz));
        const float f4a = (float)(col(t, treble::f4, 2) + m4[2] + up(b, kP5, bass::f4Arg));
        const float f5g = (float)(col(t, treble::f5, 0) + m5g + up(b, kP5, bass::f5Db));
        const float f5f = (float)(col(t, treble::f5, 1) + m5f + up(b, kP5, bass::f5HzL, bass::f5HzR));
        const float f5a = (float)(col(t, treble::f5, 2) + up(b, kP5, bass::f5Arg));
        float f6g = 0.f, f6a = 0.1f;
        if (scooped) {
            f6g = -24.f * (1.f - 2.f * m);
            f6a = 1.6f * (1.f - 2.f * m) + 0.1f;
        }
        const Design stack[kStack] = {{Kind::LS, f1g, f1f, 4.f},  {Kind::HS, f2g, 11000.f, 3.f},
                                      {Kind::LP, 0.f, 20000.f, f3q}, {Kind::HS, f4g, f4f, f4a},
                                      {Kind::LS, f5g, f5f, f5a},    {Kind::HS, f6g, 4000.f, f6a}};
        for (int k = 0; k < kStack; ++k) {
            m_plainTone.setOne(k, stack[k]);
            m_brightTone.setOne(k, stack[k]);
        }
    }

    void updateVolume(float v)
    {
        double db, shelf;
        float volumeGain;
        if (v < 0.25f) {
            volumeGain = 4.f * v * 0.5011872f;
            shelf = 16.0 - 40.0 * v;
        } else {
            if (v < 0.5f) {
                const double u = (v - 0.25) / 0.25;
                db = -6.0 + 6.0 * u;
                shelf = 6.0 - 6.0 * u;
            } else if (v < 0.75f) {
                const double u = (v - 0.5) / 0.25;
                db = 3.5 * u;
                shelf = -2.0 * u;
            } else {
                const double u = (v - 0.75) / 0.25;
                db = 3.5 + 2.5 * u;
                shelf = -2.0 + 6.0 * u;
            }
            volumeGain = gain(db);
        }
        m_plainTone.setGain(volumeGain);
        m_brightTone.setGain(volumeGain);
        setPost(0, {Kind::HS, (float)shelf, 3000.f, 2.f});
    }

    float m_stackGain = 1.f, m_inputGain = 1.f;
    // The stack (sections 0 to 5), the bright filters (bright on only), the volume, then the
    // post filters: its shelf and the 2750 Hz peak. One wavefront each way.
    static constexpr int kStack = 6;
    using PlainTone = Chain<kStack + 2, kStack>;
    using BrightTone = Chain<kStack + 4, kStack + 2>;
    PlainTone m_plainTone;
    BrightTone m_brightTone;
    bool m_brightRan = false; // which chain holds the stack's and post filters' states
    FiltOnePole m_hpIn, m_hpOut;
    Stage<ShiftedClipper> m_pre;
    Stage<PushPullClipper> m_power;
    CosTremolo m_vibrato;
};

OV_REGISTER_FX(ampDualShowman);
