/*
 * Records a mono mix of the input through a high-pass and a saturating curve onto three delay
 * lines, sums the lines whose heads are switched on and adds that, shelved and panned, to the
 * untouched input. Knob changes set targets and gains; the kernel works in short blocks cut so
 * that a new random wander value falls exactly on a block start. Head times depend on the time
 * knob, the tempo mode, the sample rate and the widest wander, so a change to one of these must
 * lead back to the shared time calculation.
 */
#include "dsp/effects/pedal/fxZemaDelayMultiHead.h"

#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/effects/delay/ZemaDelayDelayBPM.h"
#include "dsp/effects/pedal/PedalLaws.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cmath>

namespace {

// A head's time in ms is A + B * t. At the default t of 0.75 the heads stand at 150, 285.5 and 414
// ms.
constexpr float kHeadA[3] = {69.f, 131.f, 189.f};
constexpr float kHeadB[3] = {108.f, 206.f, 300.f};

const wchar_t* const kOffOnLabels[] = {L"OFF", L"ON"};
// Free time reads OFF (not locked to the tempo); the three tempo choices read ON.
const wchar_t* const kSyncLabels[] = {L"OFF", L"ON", L"ON", L"ON"};
// Exactly 0.5 reads as off, matching the v > 0.5 test that switches the heads in onParameter.
int aboveHalf(float v) { return v > 0.5f ? 1 : 0; }

// First application: 0, 16, 15, 14, 11, 12, 10, 1 to 6, 8, 9, 7, 13.
const DSPLib::ParamSpec kParams[fxZemaDelayMultiHead::kNumParams] = {
    DSPLib::knob(L"0", 0.5f, 0),
    DSPLib::knob(L"1", 0.5f, 7),
    DSPLib::knob(L"2", 0.5f, 8),
    DSPLib::knob(L"3", 0.5f, 9),
    DSPLib::choice(L"4", 1.f, DSPLib::kOffOn, kOffOnLabels, 10, nullptr, aboveHalf),
    DSPLib::choice(L"5", 1.f, DSPLib::kOffOn, kOffOnLabels, 11, nullptr, aboveHalf),
    DSPLib::choice(L"6", 1.f, DSPLib::kOffOn, kOffOnLabels, 12, nullptr, aboveHalf),
    DSPLib::knob(L"7", 0.75f, 15),
    DSPLib::knob(L"8", 0.5f, 13),
    DSPLib::knob(L"9", 0.5f, 14),
    DSPLib::choice(L"10", 0.f, DSPLib::kItems4, kSyncLabels, 6),
    DSPLib::knob(L"11", 0.5f, 4),
    DSPLib::knob(L"12", 0.5f, 5),
    DSPLib::knob(L"13", 0.f, 16),
    DSPLib::knob(L"14", 0.5f, 3),
    DSPLib::knob(L"15", 0.5f, 2),
    DSPLib::knob(L"16", 0.5f, 1),
};

// 0.5 gives a gain of 1, 0 gives -15 dB (about 0.18) and 1 gives +15 dB (about 5.6).
float dbGain(float x) { return std::pow(10.f, (30.f * x - 15.f) / 20.f); }

std::wstring panText(float v) {
    // Truncation makes a small dead zone that reads 0: 0.505 gives half a percent and shows 0,
    // while 0.25 shows 25L.
    const int a = int((0.5f - v) * 100.f);
    const int b = int((v - 0.5f) * 100.f);
    if (a == 0 || b == 0) return L"0";
    return v < 0.5f ? wstringWithFormat(L"%dL", a) : wstringWithFormat(L"%dR", b);
}

} // namespace

fxZemaDelayMultiHead::fxZemaDelayMultiHead() : ParamFx(kParams) {
    const int cap = DelayFx::capacityFor(kLineSeconds);
    // The lines and buffers must exist before onSampleRateChanged and applyDefaults below, which
    // reach into them.
    for (auto& line : m_lines) line = std::make_unique<DelayFx::TapeDelayLine>(DelayFx::TapeDelayLine::Variant::RuveTone, cap);
    m_work.resizeTo(DSPLib::kMaxBlockSize);
    m_sum.resizeTo(DSPLib::kMaxBlockSize);
    for (auto& h : m_head) h.resizeTo(DSPLib::kMaxBlockSize);
    m_curve.setPoly4Bias(0.5f, 2.0f, 0.f, -0.4534f, 0.4966f, 0.35f, -1.3f, -1.1f, 1.8f, 2.166f);
    m_random.seed(m_seed);
    onSampleRateChanged();
    applyDefaults();
    m_meter.reset();
}

float fxZemaDelayMultiHead::headMs(int k, float t) const { return kHeadA[k] + kHeadB[k] * t; }

// Gives the first head's division in fifteenths; the later heads add 3 and 6. The largest base is
// 9, so the last head reaches at most 15/15. In mode 1 with t below 0.75 the heads use 6, 9 and
// 12.
int fxZemaDelayMultiHead::baseDivision() const {
    const float t = param(7);
    switch (m_iSync) {
    case 1: return t < 0.75f ? 6 : 9;
    case 2: return t < 0.66f ? 5 : 8;
    default: return t < 0.66f ? 4 : 7;
    }
}

void fxZemaDelayMultiHead::applyTimes() {
    // In free time, head 0 at 150 ms and 44100 Hz becomes 6615 samples. Only the target is written
    // here; currentDelay is left alone.
    const float rate = dspRate();
    float samples[kHeads];
    if (m_iSync == 0) {
        for (int k = 0; k < kHeads; ++k) samples[k] = headMs(k, param(7)) * 0.001f * rate;
    } else {
        const int m = baseDivision();
        for (int k = 0; k < kHeads; ++k)
            samples[k] = ZemaDelayDelayBPM::getBPMTime(float(m + 3 * k) / 15.f, m_fBpm) * rate;
    }
    // Target plus the widest wander stays inside the line.
    const int L = m_lines[0]->length();
    // The three lines share one capacity, so the first one's length serves for all. With the
    // default wander of 22.05 samples, the limit is the line length less 25.
    for (int k = 0; k < kHeads; ++k)
        m_lines[k]->targetDelay = DelayFx::limitDelay(samples[k], L - int(std::ceil(m_fWanderHi)) - 2);
}

void fxZemaDelayMultiHead::onParameter(int index, float v) {
    switch (index) {
    case 0: m_fInGain = dbGain(v); break;
    case 4:
    case 5:
    case 6: m_bHead[index - 4] = v > 0.5f; break;
    case 7: applyTimes(); break;
    case 8: {
        // Nothing in the loop clips and the tone filter passes DC at unity: stay below it.
        const float fb = std::min(v, DelayFx::kMaxLinearFeedback);
        for (auto& line : m_lines) line->feedback = fb;
        break;
    }
    case 9: m_fLevel = v; break;
    case 10:
        // The mode has to be stored first, because applyTimes and baseDivision read it.
        m_iSync = choice(10);
        applyTimes();
        break;
    case 11: m_shelves.setBass(24.f * v - 12.f); break;
    case 12: m_shelves.setTreble(24.f * v - 12.f); break;
    case 13: {
        const float hz = 1500.f + 13500.f * PedalFx::taper(1.f - v);
        for (auto& line : m_lines) line->setLowpass(hz);
        break;
    }
    case 14:
        // At 0.5 the range is 8.82 to 22.05 samples. The times are applied again because the upper
        // end sets how much of the line must stay free.
        m_fWanderHi = (0.0004f * v + 0.0003f) * 44100.f;
        m_fWanderLo = (0.0002f * v + 0.0001f) * 44100.f;
        applyTimes();
        break;
    case 15:
        // Only the echo is panned. At the centre both sides have gain 1; at 0.25 the right echo
        // falls to 0.5 and the left stays at 1.
        if (v <= 0.5f) {
            m_fPanL = 1.f;
            m_fPanR = 2.f * v;
        } else {
            m_fPanL = 2.f * (1.f - v);
            m_fPanR = 1.f;
        }
        break;
    case 16: m_fOutGain = dbGain(v); break;
    default: break; // 1..3 only show the head times
    }
}

std::wstring fxZemaDelayMultiHead::paramText(int index, float v) const {
    switch (index) {
    case 0:
    case 16: return PedalFx::dbText(30.f * v - 15.f, false);
    case 11:
    case 12: return PedalFx::dbText(24.f * v - 12.f, true);
    case 1:
    case 2:
    case 3: {
        // These three entries ignore their own value and show the time or the tempo name worked
        // out from knob 7 and the mode.
        const int k = index - 1;
        if (m_iSync == 0) return wstringWithFormat(L"%1.0f", double(headMs(k, param(7))));
        return ZemaDelayDelayBPM::getBPMName(float(baseDivision() + 3 * k) / 15.f);
    }
    case 15: return panText(v);
    default: return ParamFx::paramText(index, v);
    }
}

// Seeding again with the stored seed repeats the same wander after each reset, and a grid position
// of 0 makes the next block draw a fresh value. The target delays are kept.
void fxZemaDelayMultiHead::reset() {
    for (auto& h : m_head) h.clear();
    for (auto& line : m_lines) {
        line->clearTape();
        line->currentDelay = 0.0;
        line->clearFilterState();
    }
    m_inHP.clearState();
    m_shelves.clear();
    m_random.seed(m_seed);
    m_iGrid = 0;
}

void fxZemaDelayMultiHead::onSampleRateChanged() {
    reset();
    for (auto& line : m_lines) line->designFilters();
    m_inHP.setHPF(20.f);
    m_shelves.design();
    // The head targets are held in samples, so they have to be worked out again from the knobs at
    // the new rate.
    applyTimes();
}

bool fxZemaDelayMultiHead::getRealtimeData(int id, void* dst, int size) {
    if (id != 0 || !dst || size < int(sizeof(float))) return false;
    *static_cast<float*>(dst) = std::clamp(m_meter.levelDb(-20.f), -20.f, 3.f);
    return true;
}

// The caller must keep n within the scratch buffers and must not let a block cross the wander
// grid, or the draw at position 0 would be missed.
void fxZemaDelayMultiHead::kernel(const ProcessParam& p, int pos, int n) {
    const int C = p.iChannels;
    const float* x0 = p.ppIn && p.ppIn[0] ? p.ppIn[0] + pos : nullptr;
    const float* x1 = C == 2 && p.ppIn && p.ppIn[1] ? p.ppIn[1] + pos : nullptr;
    float* s = m_work.data;
    if (m_iGrid == 0) {
        // One draw serves all three lines, so the heads wander together. With the default range a
        // draw of 0.5 gives 15.435 samples.
        const float m = m_fWanderLo + (m_fWanderHi - m_fWanderLo) * m_random.next();
        for (auto& line : m_lines) line->modulation = m;
    }
    m_iGrid = (m_iGrid + n) % DelayFx::kWobblePeriod;
    const float g = m_fInGain;
    for (int i = 0; i < n; ++i) {
        const float a = x0 ? x0[i] : 0.f;
        // Two channels are averaged into one, and a missing channel counts as silence. The meter
        // sees the signal after the input gain but before the high-pass and the curve.
        s[i] = C == 2 ? (a * g + (x1 ? x1[i] : 0.f) * g) * 0.5f : a * g;
        m_meter.push(s[i]);
    }
    m_inHP.HPF_Process(s, s, n);
    m_curve.poly4BiasProcess(s, s, n);
    // A head that is switched off still ticks its line, so its tape is already filled when it is
    // switched on.
    for (int k = 0; k < kHeads; ++k) {
        DelayFx::TapeDelayLine& line = *m_lines[k];
        float* h = m_head[k].data;
        for (int i = 0; i < n; ++i) h[i] = line.tick(s[i]);
    }
    float* e = m_sum.data;
    std::fill(e, e + n, 0.f);
    for (int k = 0; k < kHeads; ++k)
        if (m_bHead[k])
            for (int i = 0; i < n; ++i) e[i] += m_head[k][i];
    for (int i = 0; i < n; ++i) e[i] = DelayFx::flush(e[i] * m_fLevel);
    m_shelves.process(e, n);
    // The return comes after the lines, filters and meter have advanced, so a call without outputs
    // still moves the echo on.
    if (!p.ppOut) return;
    float* y0 = p.ppOut[0] ? p.ppOut[0] + pos : nullptr;
    float* y1 = C == 2 && p.ppOut[1] ? p.ppOut[1] + pos : nullptr;
    const float og = m_fOutGain;
    for (int i = 0; i < n; ++i) {
        // Both inputs are read before either output is written, so processing in place works. The
        // output gain scales dry and echo alike, while the input gain reaches only the echo.
        const float a = x0 ? x0[i] : 0.f, b = x1 ? x1[i] : 0.f;
        if (y0) y0[i] = (m_fPanL * e[i] + a) * og;
        if (y1) y1[i] = (m_fPanR * e[i] + b) * og;
    }
    // Channels past the second pass through.
    for (int c = 2; c < C; ++c)
        if (p.ppIn && p.ppIn[c] && p.ppOut[c] && p.ppIn[c] != p.ppOut[c])
            std::copy(p.ppIn[c] + pos, p.ppIn[c] + pos + n, p.ppOut[c] + pos);
}

void fxZemaDelayMultiHead::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels < 1 || p.iSamples <= 0) return;
        // Sub-blocks end on the wander grid and fit the scratch buffers.
        for (int pos = 0; pos < p.iSamples;) {
            // The grid position stays below the period, so n is at least 1 and the loop always
            // moves forward.
            const int n = std::min({p.iSamples - pos, DelayFx::kWobblePeriod - m_iGrid, DSPLib::kMaxBlockSize});
            kernel(p, pos, n);
            pos += n;
        }
    });
}

OV_REGISTER_FX(fxZemaDelayMultiHead);
