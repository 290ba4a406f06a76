/*
 * Adds delayed, filtered repeats to the dry input, in two variants picked by m_bZa2. Knob changes
 * only store targets and gains or redesign filters; process() cuts each block into segments,
 * applies the input gain and passes each channel through runChannel, then mixes the echoes between
 * the sides. The channels share targets, gains and curve, but each owns its line, filters,
 * smoothed values and jitter. After a rate change the fixed filters must be designed before the
 * knobs are applied again, because the m_bZa2 feedback limit is measured from them.
 */
#include "dsp/effects/delay/EchoplexBase.h"
#include "dsp/blocks/gain/KnobLaws.h"

#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

constexpr uint32_t kSeed[2] = {0xEC01u, 0xEC02u};
// Linear gains of about -3 dB and +6 dB, applied only when m_bZa2 is set.
constexpr float kInTrim = 0.7079458f, kEchoTrim = 1.9952624f;

float taper(float v) { return KnobLaw::taperQuarticAscending(v); }

// Evaluates the filter's transfer function at one frequency, with z1 = e^(-jw) standing for a
// one-sample delay. The leading denominator coefficient is taken as 1.
std::complex<double> biquadAt(const FiltBiquad& b, std::complex<double> z1) {
    const std::complex<double> z2 = z1 * z1;
    return (double(b.getB0()) + double(b.getB1()) * z1 + double(b.getB2()) * z2) / (1.0 + double(b.getA1()) * z1 + double(b.getA2()) * z2);
}

} // namespace

namespace {
int syncItem(float v) { return DelayFx::isFreeTime(v) ? 1 : 0; }
// First application: 0, 2, 1, 3 to 7.
const DSPLib::ParamSpec kParams[EchoplexBase::kNumKnobs] = {
    DSPLib::knob(L"0", 0.5f, 0),  DSPLib::knob(L"1", 0.6f, 2), DSPLib::knob(L"2", 0.6f, 1), DSPLib::knob(L"3", 0.75f, 3),
    DSPLib::knob(L"4", 0.5f, 4),  DSPLib::knob(L"5", 0.5f, 5), DSPLib::knob(L"6", 0.5f, 6),
    DSPLib::choice(L"7", 1.f, DSPLib::kOffOn, {}, 7, nullptr, syncItem),
};
} // namespace

EchoplexBase::EchoplexBase(bool zede2) : ParamFx(kParams), m_bZa2(zede2) {
    m_curve.setPoly4Bias(0.5f, 2.0f, 0.f, -0.4534f, 0.4966f, 0.35f, -1.3f, -1.1f, 1.8f, 2.166f);
    const int cap = DelayFx::capacityFor(max_dly_time_sec);
    m_iLineLen = DelayFx::lengthFor(max_dly_time_sec, 44100.f, cap);
    for (int c = 0; c < 2; ++c) {
        m_ch[c].dc.setHPF(20.f);
        m_ch[c].line.resizeTo(cap);
        m_ch[c].random.seed(kSeed[c]);
    }
    for (auto* b : {&m_x, &m_y, &m_wetL, &m_wetR}) b->resizeTo(DSPLib::kMaxBlockSize);
    // Knob 3 is applied before switch 7, and targetFor() reads this value, so it must be set
    // before the defaults go in. The line length above is needed by then too, as it limits the
    // target.
    m_fSwitch = 1.f;
    applyDefaults();
    onSampleRateChanged();
}

void EchoplexBase::designFixed() {
    for (auto& ch : m_ch) {
        ch.eq[2].setHP(0.f, 80.f, 1.24f);
        ch.eq[3].setPK(-4.05f, 251.f, 1.f);
        ch.eq[4].setPK(1.92f, 774.f, 0.38f);
        ch.eq[5].setPK(-2.69f, 1600.f, 1.f);
        if (m_bZa2) {
            ch.fbLP.setLPF(8000.f);
            ch.fbHP.setHPF(100.f);
            ch.fbShelf.setHS(-1.f, 100.f, 4.f);
            ch.fbPeak1.setPK(-12.f, 13000.f, 1.f);
            ch.fbPeak2.setPK(1.6f, 1300.f, 0.25f);
        } else {
            ch.fbLP.setLPF(3000.f);
        }
    }
}

// Largest gain of the repeat filters over the audio band.
double EchoplexBase::loopFilterGain() const {
    if (!m_bZa2) return 1.0;
    // designFixed() gives both channels the same loop filters, so measuring one is enough.
    const Channel& ch = m_ch[0];
    const double rate = LibCommon::sampleRate;
    double worst = 0.0;
    for (int k = 0; k <= 300; ++k) {
        // Log-spaced points from 10 Hz to half the rate: at 44100 Hz, k = 0 gives 10 Hz, k = 150
        // about 470 Hz and k = 300 gives 22050 Hz. The min below stops rounding in pow from
        // passing half the rate.
        const double f = 10.0 * std::pow(rate * 0.5 / 10.0, k / 300.0);
        const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * std::min(f, rate * 0.5) / rate);
        std::complex<double> h = double(ch.fbLP.getB0()) / (1.0 + double(ch.fbLP.getA1()) * z1);
        const double c = ch.fbHP.getHpCoef();
        h *= c * (1.0 - z1) / (1.0 - c * z1);
        h *= biquadAt(ch.fbShelf, z1) * biquadAt(ch.fbPeak1, z1) * biquadAt(ch.fbPeak2, z1);
        worst = std::max(worst, std::abs(h));
    }
    return worst;
}

void EchoplexBase::applyFeedback() {
    const float v = param(1);
    if (m_bZa2) {
        // At v = 1, x is 0.935 and the polynomial gives about 0.974. The limit below divides by
        // the filters' peak gain, so a peak of 1.25 would cap the feedback at 0.784 and keep the
        // whole loop under 0.98.
        const double x = double(float(0.935f * v));
        const float fb = float(2.1152706 * x - 1.8343599 * x * x + 0.94106282 * x * x * x - 0.22107451 * x * x * x * x);
        // The repeats pass the filters each time round and nothing clips in the loop.
        m_fFeedback = std::min(fb, float(double(DelayFx::kMaxLinearFeedback) / loopFilterGain()));
    } else {
        m_fFeedback = float(0.85 * double(v));
    }
}

float EchoplexBase::targetFor(float v) const {
    const float rate = dspRate();
    const float t = DelayFx::isFreeTime(m_fSwitch) ? DelayFx::freeSamples(double(taper(v)) * 0.62 + 0.08, rate)
                                                   : DelayFx::tempoSamples(v, m_fBpm, rate);
    // Taking off 30 samples, on top of the 2 that limitDelay() keeps, leaves room for the jitter
    // runLoop() adds to the target.
    return DelayFx::limitDelay(t, m_iLineLen - 30);
}

void EchoplexBase::applyKnob(int index, float v) {
    switch (index) {
    // With m_bZa2 the knob spans -30 to 0 dB, so 0.5 gives -15 dB; otherwise it spans -15 to +15
    // dB and 0.5 is unity.
    case 0: m_fInGain = m_bZa2 ? float(std::pow(10.0, (1.0 - v) * -30.0 / 20.0)) : float(std::pow(10.0, (30.0 * v - 15.0) / 20.0)); break;
    case 1: applyFeedback(); break;
    case 2: m_fLevel = v; break;
    case 3: m_fTarget = targetFor(v); break;
    case 4:
        for (auto& ch : m_ch) ch.eq[0].setLS(20.f * v - 10.f, 2500.f, 0.7f);
        break;
    case 5:
        for (auto& ch : m_ch) ch.eq[1].setLS(20.f * v - 10.f, 150.f, 0.7f);
        break;
    case 7:
        // Store the switch first: targetFor() reads it when knob 3 is applied again to move
        // between free and synced time.
        m_fSwitch = v;
        applyKnob(3, param(3));
        break;
    default: break; // 6: read by the mix
    }
}

// The time shows what the knob gives (the delay it sets, in ms, or its tempo division).
std::wstring EchoplexBase::paramText(int index, float v) const {
    if (index == 3) {
        if (!DelayFx::isFreeTime(m_fSwitch)) return DelayBPM::getBPMName(v);
        // Converts the limited target back to time, so the text shows the delay in use: 17199
        // samples at 44100 Hz reads 390ms.
        return wstringWithFormat(L"%1.0fms", double(targetFor(v) / dspRate() * 1000.f));
    }
    if (index == 7) return DelayFx::syncText(v);
    return ParamFx::paramText(index, v);
}

// A power cycle starts as a fresh echo: lines and filters cleared, the tape at its set speed
// and the smoothed knobs at their values, the jitter sequences from their seeds.
void EchoplexBase::reset() {
    for (int c = 0; c < 2; ++c) {
        Channel& ch = m_ch[c];
        ch.line.clear();
        ch.write = 0;
        ch.last = 0.f;
        ch.random.seed(kSeed[c]);
        ch.jitter = 0.f;
        ch.delay = m_fTarget;
        ch.fbS = m_fFeedback;
        ch.lvlS = m_fLevel;
        for (FiltOnePole* f : {&ch.dc, &ch.fbLP, &ch.fbHP}) f->clearState();
        for (FiltBiquad* f : {&ch.fbShelf, &ch.fbPeak1, &ch.fbPeak2}) f->clearState();
        for (auto& f : ch.eq) f.clearState();
    }
    m_fInS = m_fInGain;
    m_dSpreadS = param(6);
    // Zero makes the next process() call draw new jitter before its first sample.
    m_iGrid = 0;
}

void EchoplexBase::onSampleRateChanged() {
    const float rate = LibCommon::sampleRate;
    for (auto& ch : m_ch) ch.dc.setHPF(20.f);
    const int L = LineSizing::lengthAtRate(m_iLineLen, max_dly_time_sec, rate, m_ch[0].line.count);
    const bool moved = L != m_iLineLen;
    m_iLineLen = L;
    for (auto& ch : m_ch) LineSizing::restart(ch.line, ch.write, m_iLineLen, moved);
    designFixed();
    // Knob 0 is left out because its gain does not depend on the rate. Knob 7 comes last and works
    // out the time again with the stored switch.
    for (int i : {2, 1, 3, 4, 5, 7}) applyKnob(i, param(i));
}

void EchoplexBase::onBpmChanged() {
    if (!m_bZa2) {
        applyKnob(3, param(3));
        return;
    }
    // This variant glides by only 0.00001 of the gap per sample, so it empties the lines and jumps
    // to the new time. The other keeps its echoes and lets runLoop() glide.
    for (auto& ch : m_ch) ch.line.clear();
    applyKnob(3, param(3));
    for (auto& ch : m_ch) ch.delay = m_fTarget;
}

// The high-pass and curve act once, ahead of the loop, and the equalizer once after it, so
// recirculating repeats do not pass them again. After the first step all work is in place in y.
void EchoplexBase::runChannel(Channel& ch, const float* x, float* y, int n) {
    ch.dc.HPF_Process(x, y, n);
    m_curve.poly4BiasProcess(y, y, n);
    if (m_bZa2) runLoop<true>(ch, y, n);
    else runLoop<false>(ch, y, n);
    FiltBiquad* const eq[6] = {&ch.eq[0], &ch.eq[1], &ch.eq[2], &ch.eq[3], &ch.eq[4], &ch.eq[5]};
    FiltBiquad::processCascade(eq, 6, y, y, n);
}

// The echo loop with the values it carries in locals: the line and block stores could alias
// the members, which would put each recursion through memory on every sample.
template <bool Za2>
void EchoplexBase::runLoop(Channel& ch, float* y, int n) {
    const int L = m_iLineLen;
    // Share of the remaining gap closed per sample: the time constant is about 100000 samples with
    // Za2 and 1000 without.
    const double k = Za2 ? 0.00001 : 0.001;
    const double maxDelay = double(L - 2);
    const float target = m_fTarget, jitter = ch.jitter, feedback = m_fFeedback, level = m_fLevel;
    float* line = ch.line.data;
    double delay = ch.delay;
    float last = ch.last, fbS = ch.fbS, lvlS = ch.lvlS;
    int w = ch.write;
    const float lpB0 = ch.fbLP.getB0(), lpA1 = ch.fbLP.getA1();
    float lpY = ch.fbLP.getState(); // FiltOnePole::process's recursion, term for term
    auto hp = ch.fbHP.hpRun();
    auto shelf = DelayFx::TickRun::of(ch.fbShelf), peak1 = DelayFx::TickRun::of(ch.fbPeak1),
         peak2 = DelayFx::TickRun::of(ch.fbPeak2);
    for (int i = 0; i < n; ++i) {
        delay += (double(target) + double(jitter) - delay) * k;
        if (std::fabs(double(target) - delay) < 0.00001) delay = target;
        float fb = feedback, lvl = level;
        if (Za2) {
            fbS = float(double(fbS) + double(feedback - fbS) * 0.001);
            lvlS = float(double(lvlS) + double(level - lvlS) * 0.001);
            fb = fbS;
            lvl = lvlS;
        }
        // last is the filtered tap from the previous sample. That one-sample hold makes successive
        // repeats exactly delay samples apart when the delay is a steady whole number.
        line[w] = y[i] + fb * last;
        if (++w >= L) w = 0;
        // w has already advanced, so a delay of 1 reads the value just written. Anything less
        // would blend in line[w], the oldest value in the line.
        const float r = DelayFx::readInterp(line, L, w, std::clamp(delay, 1.0, maxDelay));
        // The output is tapped before the loop filters, so the first echo skips them and each
        // later one has passed them once more.
        y[i] = Za2 ? kEchoTrim * lvl * r : r * lvl;
        lpY = lpB0 * r - lpA1 * lpY;
        float c = lpY;
        if (Za2) c = peak2(peak1(shelf(hp(c))));
        last = DelayFx::flush(c);
    }
    ch.delay = delay;
    ch.last = last;
    ch.fbS = fbS;
    ch.lvlS = lvlS;
    ch.write = w;
    ch.fbLP.setSmoothState(lpY); // sets the filter's output memory
    if (Za2) {
        ch.fbHP.keep(hp);
        shelf.keep(ch.fbShelf);
        peak1.keep(ch.fbPeak1);
        peak2.keep(ch.fbPeak2);
    }
}

void EchoplexBase::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        const int c = p.iChannels;
        if (c < 1 || p.iSamples <= 0) return;
        const bool stereo = c >= 2;
        int pos = 0;
        while (pos < p.iSamples) {
            // A segment stops at the jitter grid's next boundary or at the scratch buffer size.
            // With a period of 64 and m_iGrid at 50, at most 14 samples would run before the next
            // draw.
            const int n = std::min({p.iSamples - pos, DelayFx::kWobblePeriod - m_iGrid, DSPLib::kMaxBlockSize});
            // The jitter moves on a fixed sample grid, not per host block.
            if (m_iGrid == 0)
                for (auto& ch : m_ch) ch.jitter = 8.82f + (22.05f - 8.82f) * ch.random.next();
            m_iGrid = (m_iGrid + n) % DelayFx::kWobblePeriod;
            const float* inL = p.ppIn[0] + pos;
            const float* inR = stereo ? p.ppIn[1] + pos : nullptr;
            float* X = m_x.data;
            float* Y = m_y.data;
            for (int i = 0; i < n; ++i) {
                float g = m_fInGain;
                if (m_bZa2) {
                    // Smoothing per sample avoids steps in the gain when the knob moves; the other
                    // variant uses the new gain at once.
                    m_fInS += (m_fInGain - m_fInS) * 0.001f;
                    g = m_fInS * kInTrim;
                }
                X[i] = inL[i] * g;
                if (inR) Y[i] = inR[i] * g;
            }
            float* wl = m_wetL.data;
            float* wr = m_wetR.data;
            runChannel(m_ch[0], X, wl, n);
            if (stereo) runChannel(m_ch[1], Y, wr, n);
            float* outL = p.ppOut[0] + pos;
            float* outR = stereo ? p.ppOut[1] + pos : nullptr;
            for (int i = 0; i < n; ++i) {
                // Both dry samples are read before either output is written, so the buffers may be
                // processed in place.
                const float a = inL[i];
                const float L = DelayFx::flush(wl[i]);
                if (!stereo) {
                    outL[i] = a + L;
                    continue;
                }
                const float b = inR[i];
                const float R = DelayFx::flush(wr[i]);
                double sp = param(6);
                if (m_bZa2) {
                    m_dSpreadS += (double(param(6)) - m_dSpreadS) * 0.001;
                    sp = m_dSpreadS;
                }
                // At 0.5 each echo stays on its own side. At 0.25 the left gets L + 0.5 R and the
                // right 0.5 R; at 0 both echoes are on the left, and at 1 both are on the right.
                // The two shares of each echo add up to 1 throughout.
                if (sp <= 0.5) {
                    outL[i] = float(a + L + 2.0 * (0.5 - sp) * R);
                    outR[i] = float(b + 2.0 * sp * R);
                } else {
                    outL[i] = float(a + 2.0 * (1.0 - sp) * L);
                    outR[i] = float(b + R + 2.0 * (sp - 0.5) * L);
                }
            }
            pos += n;
        }
    });
}
