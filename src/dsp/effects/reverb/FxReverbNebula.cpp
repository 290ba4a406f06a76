/*
 * Turns an input block into a ducked, filtered reverb, in mono or stereo. The parameter switch
 * converts knob values into delays, gains and filter settings, and the audio path then reads these
 * as members. process cuts the host block into chunks for kernel, which adds a double-speed grain
 * layer to the input, wobbles the sum through a short delay, and runs early taps, echo taps with a
 * regenerating loop, and the late network. Tone filters, an optional crusher, ducking and gliding
 * dry/wet gains follow. Ring lengths come from the capped rate, so the stages must be sized before
 * parameters are applied.
 */
#include "dsp/effects/reverb/FxReverbNebula.h"

#include "dsp/effects/reverb/ReverbUtil.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cmath>

namespace {
// Delays in samples at 44100, by side and then tap. The largest stretch is 2.4, so the longest tap
// is 4912 * 2.4, about 11789 samples, well inside the half-second echo ring of 22050.
constexpr float kEchoBase[2][4] = {{1458.f, 1741.f, 3191.f, 4912.f}, {1364.f, 1515.f, 2860.f, 4517.f}};
constexpr float kEchoGain[2][4] = {{0.33f, 0.2f, 0.3f, 0.23f}, {0.3f, 0.22f, 0.32f, 0.25f}};
constexpr float kEarlyBase[6] = {43.f, 149.f, 517.f, 471.f, 142.f, 104.f};
constexpr float kEarlyBaseGain[6] = {0.1319f, 0.147f, 0.1466f, 0.1429f, 0.139f, 0.1273f};
// Ceiling for m_rate. The constructor assigns ring storage for this rate, so the lengths
// sizeStages asks for never exceed it.
constexpr float kMaxRate = 96000.f;
// The row position is the index that apply switches on and param reads, so rows cannot be
// reordered without renumbering both.
const DSPLib::ParamSpec kParams[FxReverbNebula::kNumParams] = {
    DSPLib::knob(L"0", 0.65f), DSPLib::knob(L"1", 0.5f), DSPLib::knob(L"2", 1.f), DSPLib::knob(L"3", 0.5f),
    DSPLib::knob(L"4", 0.3f),  DSPLib::knob(L"5", 0.5f), DSPLib::knob(L"6", 0.3f), DSPLib::knob(L"7", 0.f)};

// Rounds instead of truncating, because 0.005f lies slightly below 0.005: at 96000 truncation
// would give 479, rounding gives 480.
int ringFor(float seconds, float rate) { return reverb::roundHalfAway(double(seconds) * double(rate)); }

// Piecewise-linear curve through (x, y) points.
float piecewise(float x, const float (*pts)[2], int n) {
    // Flat outside the end points. The x values must rise strictly, since neighbouring ones are
    // subtracted to form a divisor.
    if (x <= pts[0][0]) return pts[0][1];
    for (int i = 1; i < n; ++i)
        if (x <= pts[i][0]) {
            // For the crusher's table, x = 0.3 lies halfway between 0.25 and 0.35, so t = 0.5 and
            // the result is 0.675.
            const float t = (x - pts[i - 1][0]) / (pts[i][0] - pts[i - 1][0]);
            return pts[i - 1][1] + (pts[i][1] - pts[i - 1][1]) * t;
        }
    return pts[n - 1][1];
}
} // namespace

// Rises fast and then levels off: 0 gives 0, 0.5 gives about 0.703 and 1 gives about 1.0009. The
// slight overshoot matters to callers that need a feedback below one.
float FxReverbNebula::curveE(double x) {
    return float(-0.22107451 * x * x * x * x + 0.94106282 * x * x * x - 1.83435993 * x * x + 2.11527061 * x);
}

// Rises slowly at first: 0.5 gives about 0.296 and 1 gives about 0.9988, not quite one.
float FxReverbNebula::curveZ(float y) {
    return 0.3146793f * y * y + 0.3762384f * y + 0.1633570f * y * y * y + 0.1445363f * y * y * y * y;
}

// The order matters: the rings are assigned, then m_rate and the stage lengths are set, and only
// then are parameters applied. Parameter 7 limits its hold by the crusher ring's length, and
// parameters 1, 5 and 7 scale by m_rate.
FxReverbNebula::FxReverbNebula() : ParamFx(kParams) {
    for (int c = 0; c < 2; ++c) {
        m_shimRing[c].buf.assign(size_t(ringFor(0.5f, kMaxRate)), 0.f);
        m_modRing[c].buf.assign(size_t(ringFor(0.005f, kMaxRate)), 0.f);
        m_earlyRing[c].buf.assign(size_t(ringFor(0.2f, kMaxRate)), 0.f);
        m_echoRing[c].buf.assign(size_t(ringFor(0.5f, kMaxRate)), 0.f);
        m_loopRing[c].buf.assign(size_t(ringFor(0.5f, kMaxRate)), 0.f);
        m_crushRing[c].buf.assign(size_t(128 * reverb::roundHalfAway(kMaxRate / 44100.0)), 0.f);
        for (auto* v : {&m_dry[c], &m_work[c], &m_shim[c], &m_early[c], &m_echo[c], &m_wet[c], &m_crushed[c],
                        &m_echoTapOut[c]})
            v->assign(reverb::kChunk, 0.f);
    }
    m_lateMono.assign(reverb::kChunk, 0.f);
    m_pairs.assign(size_t(2 * reverb::kChunk), 0.f);
    m_lfoBuf.assign(reverb::kChunk, 0.f);
    m_rate = std::min(dspRate(), kMaxRate);
    sizeStages();
    applyDefaults();
    onSampleRateChanged();
    applyAll();
}


bool FxReverbNebula::getRealtimeData(int id, void* dst, int size) {
    // Id 0 is the single value offered, and dst must have room for one float. The peak is that of
    // the wet signal alone, since kernel feeds the meter before the dry part is added.
    if (id != 0 || !dst || size < int(sizeof(float))) return false;
    const float peak = m_meter.GetCurrentPeak();
    std::memcpy(dst, &peak, sizeof peak);
    return true;
}

void FxReverbNebula::apply(int index) {
    const float v = param(index);
    const float rate = m_rate;
    switch (index) {
    case 0: {
        const double e = curveE(v);
        // Size lifts the lower end of the feedback while the top stays near 0.99. With e = 0 the
        // feedback is 0 at size 0 and 0.25 at size 1. At full knob it stays below 0.991 for either
        // size, so the network's feedback setting never reaches one.
        m_lateFeedback = float((0.99 - 0.25 * double(m_size)) * e + 0.25 * double(m_size));
        m_late.setParameter(2, m_lateFeedback);
        // Runs from 0.3 to about 0.9996. The curve's overshoot is why the factor is 0.699: with
        // 0.7 and e = 1.0009 the sum would pass one and the echo loop's gain would no longer
        // shrink the signal.
        m_regen = float(0.699 * e + 0.3);
        m_duckDepth = float(0.8 * double(v) + 0.2);
        float shelfF = 40.f, peakG = -1.1f, hpF = 60.f, lsG = 0.f, hsG = 0.f;
        // Above 0.7 the filters cut more as the tail grows longer. Each expression starts at its
        // default value when b = 0, so there is no jump; at v = 0.85, b is 0.5, the shelf sits at
        // 120, the peak gain at -3.55 and the high-pass at 100.
        if (v >= 0.7f) {
            const float b = (v - 0.7f) / 0.3f;
            shelfF = 160.f * b + 40.f;
            peakG = -4.9f * b - 1.1f;
            hpF = 80.f * b + 60.f;
            lsG = -6.f * b;
            hsG = -3.f * b;
        }
        for (int c = 0; c < 2; ++c) {
            m_loopLS[c].setLS(-6.f, shelfF, 3.f);
            m_loopPK[c].setPK(peakG, 2500.f, 2.4f);
            m_outHP[c].setHP(0.f, hpF, 0.7f);
            m_outLS[c].setLS(lsG, 300.f, 3.5f);
            m_outHS[c].setHS(hsG, 1500.f, 5.6f);
        }
        break;
    }
    case 1: {
        // The spread of the early taps grows from 1 to 10 times while their level h falls by 18
        // dB. At v = 0.5 the spread is 5.5 and h about 0.355.
        const double I = 9.0 * double(v) + 1.0;
        const double h = std::pow(10.0, -18.0 * double(v) / 20.0);
        // Two slopes that meet at 1.0 for v = 0.5, where the echo base times apply unchanged; the
        // ends are 0.4 and 2.4.
        const double a = v <= 0.5f ? 0.6 * 2.0 * double(v) + 0.4 : 1.4 * 2.0 * (double(v) - 0.5) + 1.0;
        for (int i = 0; i < 6; ++i) {
            // The first tap keeps its place and gain whatever the size. At v = 0.5 and 44100 the
            // third tap is 517 * 5.5 = 2843.5, rounded to 2844.
            const double base = i == 0 ? double(kEarlyBase[0]) : double(kEarlyBase[i]) * I;
            // At least one sample, because the line is fed by its own output and cannot use a
            // value not yet computed.
            m_earlyDelay[i] = std::max(1, reverb::roundHalfAway(base * double(rate) / 44100.0));
            m_earlyGain[i] = i == 0 ? kEarlyBaseGain[0] : float(double(kEarlyBaseGain[i]) * h);
        }
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < 4; ++i) {
                const float product = kEchoBase[s][i] * float(a) * rate;
                m_echoDelay[s][i] = std::max(1, reverb::roundHalfAway(double(product) / 44100.0));
            }
        // m_size has to be stored before the next two calls. updateLateFilt reads it, and apply(0)
        // is run again because the late feedback depends on size as well as on its own knob.
        m_size = v;
        updateLateFilt();
        apply(0);
        // Factor 1 to about 2, so a larger size also raises the level of the grain layer that
        // kernel adds to the input.
        m_shimmerSend = float(std::pow(10.0, 0.3 * double(v)));
        break;
    }
    case 2:
        // The knob is reversed: v = 1 gives 0, the open end of updateToneFilt, and v = 0 gives
        // about 0.7507, which only just enters that method's last segment.
        m_toneValue = 0.75f * curveE(1.0 - double(v));
        updateToneFilt();
        break;
    case 3:
        // Up to the middle the dry target stays full while the wet one rises; past it the wet
        // stays full while dry and ducking fade. At v = 0.75, y is 0.5, the dry target is about
        // 0.704 and the ducking share 0.5. These are targets, so kernel glides to the gains.
        if (v <= 0.5f) {
            m_wetTarget = 2.f * v;
            m_dryTarget = 1.f;
            m_duckMix = 1.f;
        } else {
            const float y = 2.f * (v - 0.5f);
            m_wetTarget = 1.f;
            m_dryTarget = 1.f - curveZ(y);
            m_duckMix = 1.f - y;
        }
        break;
    case 4: break; // read by the chain
    // At most 2 ms in samples, equal to the centre delay m_modBase. With an LFO within plus or
    // minus one the delay stays between 0 and 4 ms, inside the 5 ms ring.
    case 5: m_modDepthTarget = v * 0.002f * rate; break;
    case 6:
        // The rate runs from 0.0001 to 3, then to 10, then to 12, with no jump at the joins. Pitch
        // swing grows with rate times depth, so the depth factor drops to 0.375 as the rate
        // climbs; at v = 0.625 the rate is 6.5 and the factor 0.6875.
        if (v < 0.5f) {
            m_modRate = 2.f * v * 2.9999f + 0.0001f;
            m_modFactor = 1.f;
        } else if (v < 0.75f) {
            const float a = 4.f * (v - 0.5f);
            m_modRate = 7.f * a + 3.f;
            m_modFactor = 1.f - 0.625f * a;
        } else {
            const float b = 4.f * (v - 0.75f);
            m_modRate = 2.f * b + 10.f;
            m_modFactor = 0.375f;
        }
        m_lfo.setRate(m_modRate);
        break;
    case 7: {
        // The table falls as the knob rises, so the hold gets shorter while the crushed share gets
        // larger. At 44100 the hold is 21 samples at v = 0, 12 at 0.5 and 6 at 1.
        static const float pts[6][2] = {{0.f, 0.7f}, {0.25f, 0.7f}, {0.35f, 0.65f}, {0.5f, 0.37f}, {0.75f, 0.12f}, {1.f, 0.06f}};
        m_crushAmount = v;
        const float c = piecewise(v, pts, 6);
        const double hold = double(rate) / 44100.0 * 31.0 * double(curveZ(0.7f * c + 0.3f));
        // The hold stays inside the crusher ring whatever the rate.
        m_crushHold = std::clamp(reverb::roundHalfAway(hold) + 1, 1, std::max(1, m_crushRing[0].len - 1));
        break;
    }
    default: break;
    }
}

// Larger sizes give a darker tail. The segments share their end values, so cut and shelf move
// without jumps: at s = 0.6, t is 0.4, cut 6300 and shelf 6200. Changing one segment's end means
// changing the next one's start.
void FxReverbNebula::updateLateFilt() {
    const float s = m_size;
    float cut, shelf;
    if (s <= 0.25f) {
        cut = 8000.f;
        shelf = 7600.f;
    } else if (s <= 0.5f) {
        const float t = 4.f * (s - 0.25f);
        cut = 8000.f - 1500.f * t;
        shelf = 7600.f - 600.f * t;
    } else if (s <= 0.75f) {
        const float t = 4.f * (s - 0.5f);
        cut = 6500.f - 500.f * t;
        shelf = 7000.f - 2000.f * t;
    } else {
        const float t = 4.f * (s - 0.75f);
        cut = 6000.f - 1000.f * t;
        shelf = 5000.f - 400.f * t;
    }
    for (int c = 0; c < 2; ++c) {
        // Two identical low-passes in series double the slope beyond the cut-off.
        m_lateLP1[c].setLP(0.f, cut, 0.7f);
        m_lateLP2[c].setLP(0.f, cut, 0.7f);
        m_lateLS[c].setLS(-16.f, 65.f, 2.f);
        m_lateHS[c].setHS(-26.f, shelf, 3.5f);
        m_latePK[c].setPK(-9.f, 472.f, 2.2f);
    }
}

// Closes the tone as t rises, in six segments that meet at their ends. At t = 0.1, u is 0.4,
// giving gain -19.2, shelf 17920, cut 15000 and slope 4.2.
void FxReverbNebula::updateToneFilt() {
    const float t = m_toneValue;
    float gain, shelf, cut, slope;
    if (t <= 0.25f) {
        const float u = 4.f * t;
        gain = -48.f * u;
        shelf = 20000.f - 5200.f * u;
        cut = 20000.f - 12500.f * u;
        slope = 0.5f * u + 4.f;
    } else if (t <= 0.38f) {
        const float u = (t - 0.25f) / 0.13f;
        gain = -48.f - u;
        shelf = 14800.f - 6600.f * u;
        cut = 7500.f - 5100.f * u;
        slope = 4.5f;
    } else if (t <= 0.5f) {
        const float u = (t - 0.38f) / 0.12f;
        gain = -49.f;
        shelf = 8200.f - 2700.f * u;
        cut = 2400.f - 1100.f * u;
        slope = 4.5f;
    } else if (t <= 0.62f) {
        const float u = (t - 0.5f) / 0.12f;
        gain = -49.f;
        shelf = 5500.f - 2300.f * u;
        cut = 1300.f - 500.f * u;
        slope = 4.5f;
    } else if (t <= 0.75f) {
        const float u = (t - 0.62f) / 0.13f;
        gain = -49.f;
        shelf = 3200.f - 2100.f * u;
        cut = 800.f - 480.f * u;
        slope = 4.5f;
    } else {
        const float u = 4.f * (t - 0.75f);
        gain = -49.f;
        shelf = 1100.f - 800.f * u;
        cut = 320.f - 270.f * u;
        slope = 4.5f - 0.3000002f * u;
    }
    m_toneGain = gain;
    m_toneShelfFreq = shelf;
    m_toneCut = cut;
    for (int c = 0; c < 2; ++c) {
        m_toneHS[c].setHS(gain, shelf, slope);
        m_toneLP[c].setLP(0.f, cut, 0.7f);
        // The final pair does not depend on t, but this is where its settings are made, so the
        // method must have run once before audio reaches the final chain.
        m_finalLS[c].setLS(-3.6f, 300.f, 2.2f);
        m_finalLP[c].setLP(0.f, 18000.f, 0.7f);
    }
}

// Positions go back to zero with the lengths, since an old index could lie beyond the end of a
// ring that became shorter. The samples themselves are cleared in reset.
void FxReverbNebula::sizeStages() {
    const float rate = m_rate;
    for (int c = 0; c < 2; ++c) {
        m_shimRing[c].size(ringFor(0.5f, rate));
        m_modRing[c].size(ringFor(0.005f, rate));
        m_earlyRing[c].size(ringFor(0.2f, rate));
        m_echoRing[c].size(ringFor(0.5f, rate));
        m_loopRing[c].size(ringFor(0.5f, rate));
        m_crushRing[c].size(128 * std::max(1, reverb::roundHalfAway(double(rate) / 44100.0)));
        m_earlyPos[c] = m_echoPos[c] = 0;
        m_loopSide[c].w = 0;
        m_loopSide[c].fb = 0.f;
        m_crushStart[c] = m_crushSlope[c] = 0.f;
    }
    // 3600 samples at 44100, about 82 ms; 3918 at 48000.
    m_grain = reverb::roundHalfAway(double(rate) / 44100.0 * 3600.0);
    // Kept below the ring length so that the delayed read cannot wrap onto or past the write
    // position.
    m_loopDelay = std::min(int(16000.0 * double(rate) / 44100.0), m_loopRing[0].len - 1);
    m_shimWrite = m_shimRead = m_shimCounter = 0;
    m_shimWindow = 0.f;
    m_shimRestart = true;
    m_crushPos = 0;
    m_crushCounter = 0.f;
}

void FxReverbNebula::onSampleRateChanged() {
    m_rate = std::min(dspRate(), kMaxRate);
    sizeStages();
    for (int c = 0; c < 2; ++c) {
        m_earlyShelf[c].setHS(-12.5f, 1424.f, 2.f);
        m_shimHP[c].setHP(0.f, 160.f, 0.7f);
        m_shimLP[c].setLP(0.f, 6000.f, 0.7f);
    }
    m_lfo.reset();
    m_lfo.setSampleRate(m_rate);
    m_lfo.setType(1);
    m_lfo.setDepth(1.f);
    m_modBase = 0.002f * m_rate;
    m_duckEnv = 0.f;
    // One-pole coefficients for time constants of 11.3 ms and about 2.27 s. At 44100 they are
    // about 0.002 and 0.00001 per sample, so the ducking closes quickly and lets go slowly.
    m_duckAttack = float(1.0 - std::exp(-1.0 / (0.0113 * double(m_rate))));
    m_duckRelease = float(1.0 - std::exp(-1.0 / (2.2676 * double(m_rate))));
    m_duckDetector = 0.3981072f;
    m_late.setSampleRate(m_rate);
    reset();
}

void FxReverbNebula::reset() {
    // Every stage that holds signal is cleared, the late network too, so a power switch never
    // brings back an old tail.
    for (int c = 0; c < 2; ++c) {
        m_earlyRing[c].clear();
        m_echoRing[c].clear();
        m_loopRing[c].clear();
        m_modRing[c].clear();
        m_shimRing[c].clear();
        m_crushRing[c].clear();
        m_earlyPos[c] = m_echoPos[c] = 0;
        m_loopSide[c].clear();
        m_crushStart[c] = m_crushSlope[c] = 0.f;
        for (auto* f : {&m_earlyShelf[c], &m_shimHP[c], &m_shimLP[c], &m_lateLP1[c], &m_lateLP2[c], &m_lateLS[c],
                        &m_lateHS[c], &m_latePK[c], &m_toneHS[c], &m_toneLP[c], &m_finalLS[c], &m_finalLP[c],
                        &m_loopLS[c], &m_loopPK[c], &m_outHP[c], &m_outLS[c], &m_outHS[c]})
            f->clearBuffer();
    }
    // The chains hold the memories of the filters run through them, so clearing only the filter
    // objects would leave old signal behind.
    for (auto* c : {&m_shimChain, &m_finalChain}) c->clear();
    m_earlyChain.clear();
    m_lateChain.clear();
    m_toneChain.clear();
    m_modWrite = 0;
    m_modDepth = m_modLfo = 0.f;
    m_lfo.reset();
    m_crushPos = 0;
    m_crushCounter = 0.f;
    m_shimWrite = m_shimRead = m_shimCounter = 0;
    m_shimWindow = 0.f;
    m_shimRestart = true;
    // Starting from zero makes the output fade in: at one hundredth of the gap per sample, about
    // 63 percent of the target is reached after 100 samples.
    m_dryGain = m_wetGain = 0.f;
    m_duckEnv = 0.f;
    m_late.setParameter(0, 0.f);
}

namespace {
// A multi-tap line fed back into itself: out = the taps summed from zero in tap order, the line
// takes flush(float(out * 0.3 + in)). Returns the new write position.
template <int K>
int tapLoop(float* line, int len, int w, const float* gains, const int* delays, const float* in, float* out, int n) {
    // The tap gains add up to at most about 0.835 for the early line and 1.09 for the echo line.
    // Times 0.3 that is 0.25 and 0.33 per round, so the feedback always dies away.
    return reverb::tapRun<K>(line, len, w, gains, delays, 0.3, in, out, n);
}
} // namespace

// ---- stages ----
void FxReverbNebula::shimmerProcess(float** in, float** out, int n, int channels) {
    const int nc = channels == 1 ? 1 : 2;
    const int L = m_shimRing[0].len;
    const int G = m_grain;
    // The window rises over the first fifth of a grain, holds, and falls over the last fifth.
    const int fifth = G / 5, fourFifths = 4 * G / 5;
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < nc; ++c) m_shimRing[c].buf[size_t(m_shimWrite)] = in[c][i];
        if (m_shimRestart) {
            // A grain starts G + 2 samples behind the writer. The reader gains one sample on it
            // per step and the grain ends after about G / 2 steps, so it never catches up: with G
            // = 3600 the gap shrinks from 3602 to about 1801.
            int start = m_shimWrite - 2;
            if (start < 0) start += L;
            m_shimRead = start - G;
            while (m_shimRead < 0) m_shimRead += L;
            m_shimRestart = false;
            m_shimWindow = 0.f;
            m_shimCounter = 0;
        }
        for (int c = 0; c < nc; ++c) out[c][i] = m_shimWindow * m_shimRing[c].buf[size_t(m_shimRead)];
        // Reading two samples for each one written plays the grain an octave higher. Both channels
        // share one read position and so stay aligned.
        m_shimRead += 2;
        while (m_shimRead >= L) m_shimRead -= L;
        m_shimCounter += 2;
        float w;
        if (m_shimCounter < fifth)
            w = float(double(m_shimCounter) / (double(G) / 5.0));
        else if (m_shimCounter <= fourFifths)
            w = 1.f;
        else
            w = float(1.0 - (double(m_shimCounter) - 4.0 * double(G) / 5.0) / (double(G) / 5.0));
        // The counter moves in twos and passes G before the restart: with G = 3600 it reaches
        // 3602, where the formula falls below zero. The clamp keeps the window from turning the
        // sign of the output.
        m_shimWindow = std::clamp(w, 0.f, 1.f);
        if (m_shimCounter > G) m_shimRestart = true;
        if (++m_shimWrite >= L) m_shimWrite = 0;
    }
    FiltBiquad* const f[2][2] = {{&m_shimHP[0], &m_shimLP[0]}, {&m_shimHP[1], &m_shimLP[1]}};
    // In mono out[nc - 1] is out[0] again, so the second pointer is valid there too.
    m_shimChain.process(f[0], f[1], out[0], out[nc - 1], n, nc);
}

void FxReverbNebula::modProcess(float** in, float** out, int n, int channels) {
    const int nc = channels == 1 ? 1 : 2;
    const int L = m_modRing[0].len;
    // One LFO value per sample for the whole block, so n may not exceed the chunk size of
    // m_lfoBuf.
    m_lfo.getVector(m_lfoBuf.data(), n);
    const double target = double(m_modDepthTarget) * double(m_modFactor);
    for (int i = 0; i < n; ++i) {
        // The input is stored before the output is written, because kernel passes the same buffers
        // for both.
        for (int c = 0; c < nc; ++c) m_modRing[c].buf[size_t(m_modWrite)] = in[c][i];
        m_modDepth = float(double(m_modDepth) + (target - double(m_modDepth)) * 0.01);
        m_modLfo = float(double(m_modLfo) + (double(m_lfoBuf[size_t(i)]) - double(m_modLfo)) * 0.01);
        // With a delay of at least one sample, the newer of the two interpolated samples is at
        // most the one just written. A smaller delay would reach into the oldest data.
        const double d = std::max(1.0, double(m_modDepth * m_modLfo + m_modBase));
        double p = double(m_modWrite) - d;
        while (p < 0.0) p += L;
        int i0 = int(std::floor(p));
        const double f = p - double(i0);
        // A p barely below zero can round to exactly L once L is added, which would index past the
        // end.
        if (i0 >= L) i0 -= L;
        int i1 = i0 + 1;
        if (i1 >= L) i1 = 0;
        // Linear interpolation: with write position 100 and d = 96.25, p is 3.75, so the output is
        // a quarter of sample 3 plus three quarters of sample 4.
        for (int c = 0; c < nc; ++c) {
            const auto& b = m_modRing[c].buf;
            out[c][i] = float(double(b[size_t(i0)]) * (1.0 - f) + double(b[size_t(i1)]) * f);
        }
        if (++m_modWrite >= L) m_modWrite = 0;
    }
}

void FxReverbNebula::earlyProcess(float** in, float** out, int n, int channels) {
    const int nc = channels == 2 ? 2 : 1;
    for (int c = 0; c < nc; ++c) {
        Ring& r = m_earlyRing[c];
        // Both sides use the same early delays and gains but keep their own write positions; the
        // echo taps below differ per side.
        m_earlyPos[c] = tapLoop<6>(r.buf.data(), r.len, m_earlyPos[c], m_earlyGain, m_earlyDelay, in[c], out[c], n);
    }
    FiltBiquad* const f[2][1] = {{&m_earlyShelf[0]}, {&m_earlyShelf[1]}};
    m_earlyChain.process(f[0], f[1], out[0], out[nc - 1], n, nc);
}

void FxReverbNebula::echoProcess(float** in, float** out, int n, int channels) {
    const int nc = channels == 2 ? 2 : 1;
    for (int c = 0; c < nc; ++c) {
        Ring& r = m_echoRing[c];
        m_echoPos[c] = tapLoop<4>(r.buf.data(), r.len, m_echoPos[c], kEchoGain[c], m_echoDelay[c], in[c],
                                  m_echoTapOut[c].data(), n);
    }
    // The regenerating loops, both sides at once.
    reverb::EchoLoopArgs a{};
    for (int c = 0; c < nc; ++c) {
        a.ring[c] = m_loopRing[c].buf.data();
        a.t[c] = m_echoTapOut[c].data();
        a.out[c] = out[c];
        a.scratch[c] = m_crushed[c].data(); // free until the crusher
        a.f1[c] = &m_loopLS[c];
        a.f2[c] = &m_loopPK[c];
        a.side[c] = &m_loopSide[c];
    }
    // One length serves both sides because sizeStages gives the two loop rings the same size.
    reverb::echoLoop(a, nc, m_loopRing[0].len, m_loopDelay, m_regen, n);
}

void FxReverbNebula::crushProcess(float** in, float** out, int n, int channels) {
    const int nc = channels == 1 ? 1 : 2;
    const int L = m_crushRing[0].len;
    const int H = m_crushHold;
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < nc; ++c) m_crushRing[c].buf[size_t(m_crushPos)] = in[c][i];
        // Replaces the signal by straight lines. A new line starts every H + 1 samples, going from
        // the input H samples ago to the current one, so the output lags by H. With H = 3, a
        // restart at sample 10 draws from sample 7 to sample 10 over outputs 10 to 13, and the
        // next restart at 14 begins with sample 11. H is at least 1, so the division holds.
        if (m_crushCounter >= float(H)) {
            for (int c = 0; c < nc; ++c) {
                m_crushStart[c] = m_crushRing[c].back(m_crushPos, H);
                m_crushSlope[c] = (in[c][i] - m_crushStart[c]) / float(H);
            }
            m_crushCounter = 0.f;
        } else {
            m_crushCounter += 1.f;
        }
        for (int c = 0; c < nc; ++c) out[c][i] = m_crushSlope[c] * m_crushCounter + m_crushStart[c];
        if (++m_crushPos >= L) m_crushPos = 0;
    }
}

// ---- chain ----
namespace {
// Block sums four samples at a time (reverb::V4), each sample's float operations as written.
using reverb::load4;
using reverb::store4;
// w += s * g.
void addScaled(float* w, const float* s, float g, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) store4(w + i, load4(w + i) + load4(s + i) * g);
    // Takes the last n % 4 samples: for n = 10, two groups of four and then two single ones.
    for (; i < n; ++i) w[i] += s[i] * g;
}
// o = a + b (o may be a).
void sumOf(float* o, const float* a, const float* b, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) store4(o + i, load4(a + i) + load4(b + i));
    for (; i < n; ++i) o[i] = a[i] + b[i];
}
// o = ga * a + gb * b (o may be a).
void blend(float* o, float ga, const float* a, float gb, const float* b, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) store4(o + i, ga * load4(a + i) + gb * load4(b + i));
    for (; i < n; ++i) o[i] = ga * a[i] + gb * b[i];
}
} // namespace

void FxReverbNebula::kernel(float** in, float** out, int channels, int n) {
    const int nc = channels >= 2 ? 2 : 1;
    float* work[2] = {m_work[0].data(), m_work[1].data()};
    float* shim[2] = {m_shim[0].data(), m_shim[1].data()};
    float* early[2] = {m_early[0].data(), m_early[1].data()};
    float* echo[2] = {m_echo[0].data(), m_echo[1].data()};
    float* wet[2] = {m_wet[0].data(), m_wet[1].data()};
    float* crushed[2] = {m_crushed[0].data(), m_crushed[1].data()};
    for (int c = 0; c < nc; ++c) {
        // The input is not read again after these copies, so out may share memory with in. n must
        // not exceed reverb::kChunk, the size of the work buffers.
        std::memcpy(m_dry[c].data(), in[c], sizeof(float) * size_t(n));
        std::memcpy(work[c], in[c], sizeof(float) * size_t(n));
    }
    shimmerProcess(work, shim, n, nc);
    const float send = param(4) * m_shimmerSend;
    for (int c = 0; c < nc; ++c) addScaled(work[c], shim[c], send, n);
    modProcess(work, work, n, nc);
    earlyProcess(work, early, n, nc);
    // The echo stage is fed by the early taps, while the late network gets the modulated signal
    // plus the echoes. The early signal itself joins later, in the blend with m_earlyMix.
    echoProcess(early, echo, n, nc);
    float* late[2] = {work[0], work[1]};
    if (nc == 1) {
        late[0] = m_lateMono.data();
        sumOf(late[0], work[0], echo[0], n);
        m_late.process_mono(late[0], late[0], n);
    } else {
        for (int c = 0; c < 2; ++c) sumOf(work[c], work[c], echo[c], n);
        m_late.process_stereo(work, work, n);
    }
    FiltBiquad* const lateF[2][5] = {{&m_lateLP1[0], &m_lateLP2[0], &m_lateLS[0], &m_lateHS[0], &m_latePK[0]},
                                     {&m_lateLP1[1], &m_lateLP2[1], &m_lateLS[1], &m_lateHS[1], &m_latePK[1]}};
    FiltBiquad* const toneF[2][5] = {{&m_toneHS[0], &m_toneLP[0], &m_outHP[0], &m_outLS[0], &m_outHS[0]},
                                     {&m_toneHS[1], &m_toneLP[1], &m_outHP[1], &m_outLS[1], &m_outHS[1]}};
    if (nc == 2) {
        // The late and tone chains on one front with the blend between them; the result stays
        // in the late buffers.
        m_lateChain.processStereoWeighed(m_toneChain, lateF[0], lateF[1], toneF[0], toneF[1], late[0], late[1],
                                         m_earlyMix, early[0], early[1], m_lateMix, nullptr, m_pairs.data(), n);
        // From here wet points at the work buffers in stereo, and the later stages run in place
        // there rather than in m_wet.
        wet[0] = late[0];
        wet[1] = late[1];
    } else {
        m_lateChain.process(lateF[0], lateF[1], late[0], late[nc - 1], n, nc);
        for (int c = 0; c < nc; ++c) blend(wet[c], m_earlyMix, early[c], m_lateMix, late[c], n);
        m_toneChain.process(toneF[0], toneF[1], wet[0], wet[nc - 1], n, nc);
    }
    // At or below 0.01 the crusher is skipped and its ring stands still. Above that it is
    // cross-faded: an amount of 0.3 keeps 0.7 of the uncrushed signal.
    if (double(m_crushAmount) > 0.01) {
        crushProcess(wet, crushed, n, nc);
        const float a = m_crushAmount;
        for (int c = 0; c < nc; ++c) blend(wet[c], 1.f - a, wet[c], a, crushed[c], n);
    }
    FiltBiquad* const finalF[2][2] = {{&m_finalLS[0], &m_finalLP[0]}, {&m_finalLS[1], &m_finalLP[1]}};
    m_finalChain.process(finalF[0], finalF[1], wet[0], wet[nc - 1], n, nc);
    const float* dryL = m_dry[0].data();
    const float* dryR = m_dry[1].data();
    const float depth = m_duckDepth * m_duckMix;
    for (int i = 0; i < n; ++i) {
        float level = m_duckDetector * std::fabs(dryL[i]);
        // The louder side drives one common envelope, so both sides are ducked alike and the
        // stereo balance does not shift.
        if (nc == 2) level = std::max(level, m_duckDetector * std::fabs(dryR[i]));
        if (level > m_duckEnv)
            m_duckEnv += (level - m_duckEnv) * m_duckAttack;
        else
            m_duckEnv += (0.f - m_duckEnv) * m_duckRelease;
        m_duckEnv = reverb::flush(m_duckEnv);
        // A steady full-scale input takes the envelope to about 0.398, so at full depth the gain
        // is about 0.602. The 0.6 floor therefore matters only for inputs beyond full scale.
        const float g = std::max(0.6f, 1.f - m_duckEnv * depth);
        m_duckGain = g;
        // Each gain closes one hundredth of its gap per sample, so a knob jump does not click.
        m_dryGain += (m_dryTarget - m_dryGain) * 0.01f;
        m_wetGain += (m_wetTarget - m_wetGain) * 0.01f;
        const float wl = m_wetGain * m_wetScale * (wet[0][i] * g);
        out[0][i] = reverb::flush(m_dryGain * dryL[i] + wl);
        float meter = wl;
        if (nc == 2) {
            const float wr = m_wetGain * m_wetScale * (wet[1][i] * g);
            out[1][i] = reverb::flush(m_dryGain * dryR[i] + wr);
            // The negated comparison picks the right side on a tie and also when either value is
            // not a number, so a bad right sample reaches the meter.
            if (!(std::fabs(wr) < std::fabs(wl))) meter = wr;
        }
        m_meter.UpdatePeak(meter);
    }
}

void FxReverbNebula::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        // Must come before the loop, which reads ppIn[0] and ppOut[0].
        if (p.iChannels <= 0) return;
        for (int pos = 0; pos < p.iSamples; pos += reverb::kChunk) {
            const int m = std::min(reverb::kChunk, p.iSamples - pos);
            // At most two channels are handled. The second pointer is null in mono, and kernel
            // then leaves it alone.
            float* in[2] = {p.ppIn[0] + pos, p.iChannels > 1 ? p.ppIn[1] + pos : nullptr};
            float* out[2] = {p.ppOut[0] + pos, p.iChannels > 1 ? p.ppOut[1] + pos : nullptr};
            kernel(in, out, p.iChannels, m);
        }
    });
}

OV_REGISTER_FX(FxReverbNebula);
