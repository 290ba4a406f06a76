/*
 * Five modulation effects (chorus, flanger, vibrato, phaser and rotary) that rework a block of wet
 * samples in place, driven by a row of modulation values. moduleKnob turns knob positions into
 * delays in samples, gains, filter coefficients and LFO depth, and kernel reads those for one
 * channel at a time. Some settings are derived from others, so a knob can reapply the ones that
 * depend on it. The effects with delay lines size them for the sample rate first and clear their
 * state afterwards. The rotary also shares its woofer shelf timing between channels and advances
 * it on channel 0.
 */
#include "dsp/effects/pedal/PedalMod1.h"

#include "dsp/blocks/delay/LineSizing.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>

namespace {
// Voice count 1..4 of a knob coded in thousandths.
int voiceCount(float x) { return x < 0.0015f ? 1 : x < 0.0025f ? 2 : x < 0.0035f ? 3 : 4; }
std::wstring voiceText(float x) { return wstringWithFormat(L"Voice %d", voiceCount(x)); }
} // namespace

// ---- Chorus

fxZemaMod1Chorus::fxZemaMod1Chorus() {
    start({{1.f, 0.f, 0.1f, 0.1f, 0.f, 0.7f, 0.5f, 0.95f, 0.f, 0.f, 1.f, 0.f, 0.5f}});
}

void fxZemaMod1Chorus::clearState() {
    for (auto& c : m_ch) {
        c.line.clear();
        c.w = 0;
        // Delays start at 10 ms and the extra voices silent; the kernel glides them to the knob
        // values from there.
        for (float& d : c.sd) d = 0.01f * fs();
        for (float& g : c.sg) g = 0.f;
        c.last = 0.f;
    }
    restartLfos();
    clearWetFilters();
}

void fxZemaMod1Chorus::moduleRateChanged() {
    // The line holds voice 4's longest delay plus its excursion (0.086 of a second).
    m_iN = std::max(4, int(0.09f * fs()));
    // Voice 4 sits at most at 0.025 + 0.026 = 0.051 s, and the depth is capped below voice 1's
    // longest centre of 0.035 s, which gives the 0.086 s. A longer base delay or a looser cap
    // needs a longer line.
    for (auto& c : m_ch) LineSizing::fit(c.line, m_iN);
    clearState();
}

void fxZemaMod1Chorus::reset() { clearState(); }

void fxZemaMod1Chorus::knobApplied(int index) {
    // The sweep depth is computed from m_fRate, so a new rate makes the old depth stale.
    if (index == 2) reapply(3);
}

bool fxZemaMod1Chorus::moduleKnob(int index, float x) {
    switch (index) {
    case 3: {
        // A sine sweep changes its delay by about depth * s per sample at its steepest, so
        // dividing by s holds the pitch swing at x * (1 + rate) * 0.005 whatever the sample rate.
        // At 44.1 kHz, 1 Hz and x = 0.1, s is 0.0001425 and the depth about 7 samples. A rate of
        // zero would divide by zero and takes the cap instead.
        const float s = std::sin(LibCommon::twoPi * m_fRate / fs());
        float d = s > 0.f ? x * (1.f + m_fRate) * 0.005f / s : m_fD[0] - 10.f;
        // Keeps the sweep 10 samples short of voice 1's centre, so that the settled voice does not
        // reach the write position. The max below covers a centre under 10 samples.
        d = std::min(d, m_fD[0] - 10.f);
        m_fDepth = std::max(0.f, d);
        m_lfo.setDepth(m_fDepth);
        return true;
    }
    case 7: {
        static constexpr float kBase[4] = {0.010f, 0.012f, 0.016f, 0.026f};
        for (int v = 0; v < 4; ++v) m_fD[v] = (0.025f * x + kBase[v]) * fs();
        // The depth cap hangs on m_fD[0], which has just moved.
        reapply(3);
        return true;
    }
    case 8: {
        const int n = voiceCount(x);
        static constexpr float kGain[4] = {0.76f, 0.66f, 0.6f, 0.53f};
        // Entry v switches voice v + 2, as voice 1 is permanently on. A knob at 0.003 gives n = 3,
        // gains 1, 1, 0 and a wet gain of 0.6; the total is turned down as voices are added.
        for (int v = 0; v < 3; ++v) m_fG[v] = n >= v + 2 ? 1.f : 0.f;
        m_fWetGain = kGain[n - 1];
        return true;
    }
    default: return false;
    }
}

bool fxZemaMod1Chorus::moduleText(int index, float x, std::wstring& out) const {
    if (index != 8) return false;
    out = voiceText(x);
    return true;
}

void fxZemaMod1Chorus::kernel(int ch, float* wet, const float* mod, int n) {
    Channel& c = m_ch[ch];
    float* line = c.line.data;
    const int N = m_iN;
    for (int j = 0; j < n; ++j) {
        const float x = wet[j], m = mod[j];
        // The feedback carries voice 1 alone, so switching the other voices leaves the loop gain
        // unchanged.
        line[c.w] = x + m_fFeedback * c.last;
        c.sd[0] += (m_fD[0] - c.sd[0]) * 0.01f;
        const float v1 = PedalMod::readRing(line, N, c.w, c.sd[0] + m);
        c.last = v1;
        float y = x + v1;
        for (int v = 0; v < 3; ++v) {
            // Gains close 0.1 % of the gap per sample and delays 1 %, so knob moves do not click.
            // Silent voices keep gliding too and are in place when they are switched on.
            c.sg[v] += (m_fG[v] - c.sg[v]) * 0.001f;
            c.sd[v + 1] += (m_fD[v + 1] - c.sd[v + 1]) * 0.01f;
            // Voices 2 and 4 sweep against voices 1 and 3.
            const float d = v == 1 ? c.sd[v + 1] + m : c.sd[v + 1] - m;
            y += c.sg[v] * PedalMod::readRing(line, N, c.w, d);
        }
        wet[j] = y;
        if (++c.w >= N) c.w = 0;
    }
}

// ---- Flanger

fxZemaMod1Flanger::fxZemaMod1Flanger() {
    m_ref.resizeTo(DSPLib::kMaxBlockSize);
    start({{0.f, 0.001f, 0.05f, 0.f, 0.f, 0.8f, 0.5f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.5f}});
}

// The lower half of the knob runs through the whole rate curve; the upper half runs through it
// again, three times as tall and raised by 1. A knob at 0.75 gives 3 * rateCurve(0.5) + 1.
float fxZemaMod1Flanger::freeRate(float x) const {
    if (x <= 0.5f) return PedalMod::rateCurve(2.f * x);
    return 3.f * PedalMod::rateCurve(2.f * x - 1.f) + 1.f;
}

void fxZemaMod1Flanger::clearState() {
    for (auto& c : m_ch) {
        c.clean.clear();
        c.fb.clear();
        c.w = 0;
        c.sm = 0.0022f * fs();
        c.last = 0.f;
    }
    m_ref.clear();
    restartLfos();
    clearWetFilters();
}

void fxZemaMod1Flanger::moduleRateChanged() {
    // The farthest read is the 0.7 ms reference offset, plus 2.2 ms of manual delay, plus a
    // through-zero depth of 2.9 ms: 5.8 ms in all. At 44.1 kHz that is about 254 samples in a line
    // of 264.
    m_iM = std::max(4, int(0.006f * fs()));
    m_iT = int(0.0007f * fs());
    for (auto& c : m_ch) {
        LineSizing::fit(c.clean, m_iM);
        LineSizing::fit(c.fb, m_iM);
    }
    clearState();
}

void fxZemaMod1Flanger::reset() {
    clearState();
    // The manual delay and the mode's range keep following knobs 7 and 8.
    reapply(8);
}

bool fxZemaMod1Flanger::moduleKnob(int index, float x) {
    switch (index) {
    case 3:
        m_bThroughZero = x > 0.9999f;
        // In through-zero the depth is the manual delay plus m_iT, so the moving tap passes the
        // reference and can reach the newest sample. Below that the depth is at most 95 % of the
        // manual delay, which keeps the settled tap behind the reference.
        m_fDepth = m_bThroughZero ? (float(m_iT) + m_fManual) * x : m_fManual * x * (m_bNarrow ? 0.9f : 0.95f);
        m_lfo.setDepth(m_fDepth);
        return true;
    case 7:
        m_fManual = (m_fMin + (m_fMax - m_fMin) * std::min(1.f, PedalMod::mixCurve(x))) * fs();
        reapply(3);
        return true;
    case 8: {
        const int mode = x < 0.0015f ? 0 : x < 0.0025f ? 1 : x < 0.0035f ? 2 : 3;
        // Modes 0 and 2 are narrow, 2 and 3 negative: a knob at 0.003 gives mode 2, with a manual
        // range of 0.05 to 1 ms and an inverted tap.
        m_bNarrow = mode == 0 || mode == 2;
        m_fMin = m_bNarrow ? 0.00005f : 0.0005f;
        m_fMax = m_bNarrow ? 0.001f : 0.0022f;
        m_fSign = mode < 2 ? 1.f : -1.f;
        // Range, manual delay and depth build on one another, so knob 8 reapplies 7, which
        // reapplies 3.
        reapply(7);
        return true;
    }
    default: return false;
    }
}

bool fxZemaMod1Flanger::moduleText(int index, float x, std::wstring& out) const {
    if (index == 3) {
        out = x > 0.9999f ? std::wstring(L"(Through Zero On) 10.0")
                          : wstringWithFormat(L"(Through Zero Off) %1.1f", double(10.f * x));
        return true;
    }
    if (index == 8) {
        static const wchar_t* const kModes[4] = {L"Positive Narrow Mode", L"Positive Wide Mode",
                                                 L"Negative Narrow Mode", L"Negative Wide Mode"};
        out = kModes[x < 0.0015f ? 0 : x < 0.0025f ? 1 : x < 0.0035f ? 2 : 3];
        return true;
    }
    return false;
}

void fxZemaMod1Flanger::kernel(int ch, float* wet, const float* mod, int n) {
    Channel& c = m_ch[ch];
    float* clean = c.clean.data;
    float* fb = c.fb.data;
    const int M = m_iM;
    const float Mf = float(M);
    for (int j = 0; j < n; ++j) {
        const float x = wet[j], m = mod[j];
        // The reference lags the input by m_iT samples, which gives the moving tap room to get
        // ahead of it.
        int r = c.w - m_iT;
        if (r < 0) r += M;
        clean[c.w] = x;
        fb[c.w] = x;
        const float ref = clean[r];
        if (ch == 0) m_ref.data[j] = ref;
        c.sm += (m_fManual - c.sm) * 0.01f;
        float pos = float(r) - (m + c.sm);
        if (pos < 0.f) {
            pos += Mf;
            // Float rounding can land on the length itself: -0.000001 + 264 gives 264, one past
            // the last index.
            if (pos >= Mf) pos = 0.f;
        }
        if (pos >= Mf) {
            pos -= Mf;
            if (pos < 0.f) pos = Mf - 1.f;
        }
        // Far glides or a knob far past its range stay inside the line.
        pos = std::clamp(pos, 0.f, Mf - 1.f);
        const int i = int(pos);
        const float f = pos - float(i);
        const int i1 = i + 1 >= M ? 0 : i + 1;
        // Feedback enters at the reference position, not at the newest sample. It has to be added
        // before the tap is read, because a tap at zero offset reads this very slot.
        fb[r] += m_fSign * m_fFeedback * c.last;
        const float tap = (1.f - f) * fb[i] + f * fb[i1];
        c.last = std::fabs(tap) < 1e-25f ? 0.f : tap;
        // With no feedback and the tap exactly on the reference, positive modes give twice the
        // reference and negative modes cancel to silence.
        wet[j] = tap * m_fSign + ref;
        if (++c.w >= M) c.w = 0;
    }
}

// ---- Vibrato

fxZemaMod1Vibrato::fxZemaMod1Vibrato() {
    start({{1.f, 0.f, 0.1f, 0.1f, 0.f, 1.f, 0.5f, 0.95f, 0.f, 0.f, 0.f, 0.f, 0.5f}});
}

void fxZemaMod1Vibrato::clearState() {
    for (auto& c : m_ch) {
        c.vib.clear();
        c.voice.clear();
        c.w = c.k = 0;
        c.last = 0.f;
        for (float& g : c.sg) g = 0.f;
    }
    // Knob 3 scales its depth from this centre, so the centre has to be set before the knob is
    // applied.
    m_fCentre = 0.0025f * fs();
    restartLfos();
    clearWetFilters();
}

void fxZemaMod1Vibrato::moduleRateChanged() {
    // Twice the 2.5 ms centre. At 44.1 kHz the centre is 110.25 samples and the full depth 108.05,
    // so the read stays between about 2.2 and 218.3 samples back in a line of 220.
    m_iN1 = std::max(4, int(0.005f * fs()));
    m_iN2 = std::max(4, int(0.04f * fs()));
    for (auto& c : m_ch) {
        LineSizing::fit(c.vib, m_iN1);
        LineSizing::fit(c.voice, m_iN2);
    }
    clearState();
}

void fxZemaMod1Vibrato::reset() { clearState(); }

bool fxZemaMod1Vibrato::moduleKnob(int index, float x) {
    switch (index) {
    case 3: m_lfo.setDepth(m_fCentre * 0.98f * x); return true;
    case 7: {
        const float base = 0.02f * fs() * x;
        // The longest voice is 19 + 20 = 39 ms, just inside the 40 ms of the voice line.
        m_fVoice[0] = 0.005f * fs() + base;
        m_fVoice[1] = 0.009f * fs() + base;
        m_fVoice[2] = 0.019f * fs() + base;
        return true;
    }
    case 8: {
        const int n = voiceCount(x);
        static constexpr float kGain[4] = {1.f, 0.73f, 0.676f, 0.5742f};
        for (int v = 0; v < 3; ++v) m_fG[v] = n >= v + 2 ? 1.f : 0.f;
        m_fWetGain = kGain[n - 1];
        return true;
    }
    default: return false;
    }
}

bool fxZemaMod1Vibrato::moduleText(int index, float x, std::wstring& out) const {
    if (index != 8) return false;
    out = voiceText(x);
    return true;
}

void fxZemaMod1Vibrato::kernel(int ch, float* wet, const float* mod, int n) {
    Channel& c = m_ch[ch];
    float* vib = c.vib.data;
    float* voice = c.voice.data;
    const int N1 = m_iN1, N2 = m_iN2;
    for (int j = 0; j < n; ++j) {
        // The position is taken from w before it advances. Changing that order would shift the
        // delay by a sample.
        float pos = float(c.w) - (mod[j] + m_fCentre);
        if (pos < 0.f) {
            pos += float(N1);
            if (pos >= float(N1)) pos = 0.f;
        }
        pos = std::clamp(pos, 0.f, float(N1 - 1));
        const int i = int(pos);
        const float f = pos - float(i);
        const int i1 = i + 1 >= N1 ? 0 : i + 1;
        vib[c.w] = wet[j] + m_fFeedback * c.last;
        if (++c.w >= N1) c.w = 0;
        const float tap = (1.f - f) * vib[i] + f * vib[i1];
        c.last = std::fabs(tap) < 1e-25f ? 0.f : tap;
        float y = tap;
        // The extra voices are echoes of the vibrated tap, so they carry the same wobble later on.
        // The input itself is not mixed in here.
        voice[c.k] = tap;
        for (int v = 0; v < 3; ++v) {
            c.sg[v] += (m_fG[v] - c.sg[v]) * 0.001f;
            int r = c.k - int(m_fVoice[v]);
            if (r < 0) r += N2;
            r = std::clamp(r, 0, N2 - 1);
            y += c.sg[v] * voice[r];
        }
        if (++c.k >= N2) c.k = 0;
        wet[j] = y;
    }
}

// ---- Phaser

fxZemaMod1Phaser::fxZemaMod1Phaser() {
    m_bFilterFirst = true;
    m_fWetGain = 1.f;
    start({{1.f, 0.f, 0.2f, 0.4f, 0.f, 0.8f, 0.5f, 0.5f, 0.f, 0.6f, 0.f, 0.f, 0.5f}});
}

void fxZemaMod1Phaser::restartSweep() {
    restartLfos();
    // The kernel maps the modulation from -1..1 to 0..1, so the LFO must run at full depth; knob 3
    // sets the sweep range through m_fA instead.
    m_lfo.setDepth(1.f);
}

void fxZemaMod1Phaser::moduleRateChanged() { restartSweep(); }

void fxZemaMod1Phaser::onBpmChanged() {
    restartSweep();
    PedalModFrame::onBpmChanged();
}

void fxZemaMod1Phaser::reset() {
    // A power cycle starts from silence: sections, feedback and sweep as when new.
    for (auto& ch : m_sec)
        for (auto& s : ch) s = Section{};
    m_fLast[0] = m_fLast[1] = 0.f;
    restartSweep();
    clearWetFilters();
    m_fMixSmooth = 0.f;
}

bool fxZemaMod1Phaser::moduleKnob(int index, float x) {
    switch (index) {
    case 3: m_fA = -0.4f * PedalMod::mixCurve(x); return true;
    // Upper end of the allpass coefficient, from -0.55 at 0 to -0.4 at 1. The sweep adds m_fA,
    // which is zero or negative, and so pulls the phase shift towards lower frequencies. With
    // mixCurve at 1 the coefficient bottoms out at -0.95; reaching -1 would make the sections
    // unstable.
    case 7: m_fB = (1.f - x) * -0.15f - 0.4f; return true;
    case 8: {
        m_iCount = x < 0.0015f ? 1 : x < 0.0025f ? 2 : x < 0.0035f ? 3 : 4;
        static constexpr float kGain[4] = {1.27f, 1.4f, 1.46f, 1.59f};
        m_fWetGain = kGain[m_iCount - 1];
        return true;
    }
    default: return false;
    }
}

bool fxZemaMod1Phaser::moduleText(int index, float x, std::wstring& out) const {
    if (index != 8) return false;
    static const wchar_t* const kNames[4] = {L"2 Stages", L"4 Stages", L"6 Stages", L"12 Stages"};
    out = kNames[x < 0.0015f ? 0 : x < 0.0025f ? 1 : x < 0.0035f ? 2 : 3];
    return true;
}

void fxZemaMod1Phaser::kernel(int ch, float* wet, const float* mod, int n) {
    // Indexed by m_iCount, which the knob sets to 1..4, for 4, 6, 8 or 12 sections.
    static constexpr int kRun[5] = {0, 4, 6, 8, 12};
    const int sections = kRun[m_iCount];
    Section* sec = m_sec[ch];
    float last = m_fLast[ch];
    for (int j = 0; j < n; ++j) {
        const float x = wet[j];
        float u = x + m_fFeedback * last;
        const float a = m_fB + m_fA * (0.5f * mod[j] + 0.5f);
        for (int s = 0; s < sections; ++s) {
            // First-order allpass: level is untouched and only the phase turns. At 44.1 kHz it
            // reaches 90 degrees near 5.7 kHz for a = -0.4 and near 360 Hz for a = -0.95.
            const float y = a * u + sec[s].x1 - a * sec[s].y1;
            sec[s].x1 = u;
            // Decaying tails are cut to zero well before they reach denormal numbers, which are
            // slow to compute.
            sec[s].y1 = std::fabs(y) < 1e-25f ? 0.f : y;
            u = sec[s].y1;
        }
        last = u;
        // The notches come from adding the input to the phase-shifted signal. The input's share
        // shrinks as feedback grows: 0.35 without feedback, none at a feedback of 0.7.
        wet[j] = 0.5f * ((0.7f - m_fFeedback) * x + u);
    }
    m_fLast[ch] = last;
}

OV_REGISTER_FX(fxZemaMod1Chorus);
OV_REGISTER_FX(fxZemaMod1Flanger);
OV_REGISTER_FX(fxZemaMod1Vibrato);
OV_REGISTER_FX(fxZemaMod1Phaser);

// ---- Rotary

namespace {
const wchar_t* const kMicNames[4] = {L"Mic Position 1 (0 degree)", L"Mic Position 2 (45 degree)",
                                     L"Mic Position 3 (90 degree)", L"Mic Position 4 (180 degree)"};
int micIndex(float x) { return x < 0.0015f ? 0 : x < 0.0025f ? 1 : x < 0.0035f ? 2 : 3; }
} // namespace

fxZemaMod1Rotary::fxZemaMod1Rotary() {
    m_bDepthMod = false;
    m_fWetGain = 0.4f;
    m_s.resizeTo(DSPLib::kMaxBlockSize);
    m_c.resizeTo(DSPLib::kMaxBlockSize);
    start({{0.f, 0.f, 0.1f, 1.f, 0.f, 0.5f, 0.5f, 0.5f, 0.001f, 0.f, 0.f, 0.f, 0.5f}});
}

void fxZemaMod1Rotary::clearState() {
    for (auto& c : m_ch) {
        c.line.clear();
        c.w = 0;
        for (float& v : c.last) v = 0.f;
        c.sine.setSampleRate(fs());
        c.cosine.setSampleRate(fs());
        c.sine.setType(1);
        c.cosine.setType(6);
        c.sine.setDepth(1.f);
        c.cosine.setDepth(1.f);
        c.sine.restart();
        c.cosine.restart();
        c.woofer.clearState();
        c.horn.clearState();
        for (auto& m : c.memory) m.clear();
    }
    m_lfo.setDepth(1.f);
    restartLfos();
    clearWetFilters();
    m_fWooferMean = 0.f;
    m_dWooferSum = 0.0;
    m_iGrid = 0;
    // Comes after the mean is zeroed, so the woofer shelf restarts at 0 dB.
    setShelves();
}

void fxZemaMod1Rotary::setShelves() {
    for (auto& c : m_ch) {
        c.woofer.setLS(m_fWooferDepth * m_fWooferMean, m_fCrossover, 4.f);
        c.horn.setPK(14.f, 2000.f, 1.f);
    }
}

void fxZemaMod1Rotary::moduleRateChanged() {
    // The longest tap is 3 ms plus an excursion of at most 0.49 ms, which fits the 5 ms line.
    m_iN = std::max(4, int(0.005f * fs()));
    for (auto& c : m_ch) LineSizing::fit(c.line, m_iN);
    static constexpr float kBase[4] = {0.0005f, 0.0015f, 0.003f, 0.003f};
    for (int t = 0; t < 4; ++t) m_fBase[t] = kBase[t] * fs();
    clearState();
}

void fxZemaMod1Rotary::reset() {
    clearState();
    // The woofer keeps the waveform its knob chose.
    reapply(1);
    reapply(3);
    // Knobs 8 and 2 put the microphone phase and the rates back on top of the LFOs that clearState
    // has just restarted.
    reapply(8);
    reapply(2);
}

void fxZemaMod1Rotary::knobApplied(int index) {
    if (index != 2) return;
    for (auto& c : m_ch) {
        c.sine.setRate(m_fRate);
        c.cosine.setRate(m_fRate);
    }
    // The woofer LFO runs at a fraction of the horn rate, so it has to follow a new rate: 2 Hz
    // with knob 4 at 0.5 gives 1 Hz.
    reapply(4);
}

bool fxZemaMod1Rotary::moduleKnob(int index, float x) {
    switch (index) {
    case 3:
        // The maximum of 0.49 ms stays just under the shortest base delay of 0.5 ms. At 44.1 kHz
        // that leaves the first tap 0.44 samples behind the write; a larger excursion would cross
        // it.
        m_fExcursion = (0.0004f + 0.00009f * x) * fs();
        m_fAm = 0.35f * x + 0.2f;
        for (auto& c : m_ch) {
            c.sine.setDepth(1.f);
            c.cosine.setDepth(1.f);
        }
        return true;
    case 4:
        m_lfo.setRate(m_fRate * x);
        m_lfo.setDepth(1.f);
        return true;
    // Runs from 400 to 1200 Hz with 800 at the middle. The value is only stored here and reaches
    // the woofer filter at its next redesign, as does knob 10.
    case 7: m_fCrossover = (x - 0.5f) * 2.f * 400.f + 800.f; return true;
    case 8: {
        static constexpr float kPhase[4] = {0.f, 0.25f, 0.5f, 1.f};
        m_fMicPhase = kPhase[micIndex(x)] * LibCommon::pi;
        // Only channel 1 is turned, so the setting is the angle between the two channels: 0.25 *
        // pi is 45 degrees.
        m_ch[1].sine.setPhase(m_fMicPhase);
        m_ch[1].cosine.setPhase(m_fMicPhase);
        return true;
    }
    case 10: m_fWooferDepth = 6.f * x; return true;
    default: return false;
    }
}

bool fxZemaMod1Rotary::moduleText(int index, float x, std::wstring& out) const {
    switch (index) {
    case 4: out = wstringWithFormat(L"(Woofer/Horn Speed Ratio) %1.1f", double(x)); return true;
    case 7: out = wstringWithFormat(L"(Crossover Freq.) %1.0f Hz", double((x - 0.5f) * 2.f * 400.f + 800.f)); return true;
    case 8: out = kMicNames[micIndex(x)]; return true;
    default: return false;
    }
}

int fxZemaMod1Rotary::chunkLength(int remaining) {
    // Chunks end exactly on a span boundary, so the sum in kernel covers kWooferSpan samples when
    // it is averaged. With 10 left in the span and 64 remaining, the chunk is 10. A full span
    // counts as empty because kernel restarts it first.
    const int used = m_iGrid >= kWooferSpan ? 0 : m_iGrid;
    return std::min(remaining, kWooferSpan - used);
}

void fxZemaMod1Rotary::kernel(int ch, float* wet, const float* mod, int n) {
    Channel& c = m_ch[ch];
    // Channel 0 does the counting for both, so it must run before channel 1; otherwise the two
    // would filter the same chunk with different shelves.
    if (ch == 0) {
        // A completed stretch moves the woofer shelves before the next chunk is filtered.
        if (m_iGrid >= kWooferSpan) {
            // The mean of the woofer LFO over the last span, times up to 6 dB, becomes the shelf
            // gain, so the woofer's swell trails the LFO by a span.
            m_fWooferMean = float(m_dWooferSum / kWooferSpan);
            m_dWooferSum = 0.0;
            m_iGrid = 0;
            for (auto& k : m_ch) k.woofer.setLS(m_fWooferDepth * m_fWooferMean, m_fCrossover, 4.f);
        }
        for (int k = 0; k < n; ++k) m_dWooferSum += mod[k];
        m_iGrid += n;
    }
    {
        FiltBiquad* const f[2] = {&c.woofer, &c.horn};
        BiquadLanes::Memory* const m[2] = {&c.memory[0], &c.memory[1]};
        BiquadLanes::run<2>(f, m, wet, wet, n);
    }
    float* s = m_s.data;
    float* co = m_c.data;
    // The scratch rows are shared by the channels and refilled on each call from the channel's own
    // LFOs.
    LFO::getVectorsRotary(c.sine, s, c.cosine, co, n);
    float* line = c.line.data;
    const int N = m_iN;
    const float e = m_fExcursion;
    for (int j = 0; j < n; ++j) {
        line[c.w] = wet[j] + m_fFeedback * c.last[0];
        // Taps 0 and 1 move against each other, as do 2 and 3, so some rise in pitch while others
        // fall. Tap 0 alone feeds back.
        c.last[0] = PedalMod::readRing(line, N, c.w, m_fBase[0] + e * s[j]);
        c.last[1] = PedalMod::readRing(line, N, c.w, m_fBase[1] - e * s[j]);
        c.last[2] = PedalMod::readRing(line, N, c.w, m_fBase[2] + e * co[j]);
        c.last[3] = PedalMod::readRing(line, N, c.w, m_fBase[3] - e * co[j]);
        const float y = 0.7f * c.last[0] + 0.3f * c.last[1] + 0.1f * c.last[2] + 0.1f * c.last[3];
        // At s = -1 the main tap is at its shortest delay and the gain at its highest, like a horn
        // facing the microphone. With knob 3 at 1 the gain swings between 0.45 and 1.55.
        wet[j] = (1.f - m_fAm * s[j]) * y;
        if (++c.w >= N) c.w = 0;
    }
}

OV_REGISTER_FX(fxZemaMod1Rotary);
