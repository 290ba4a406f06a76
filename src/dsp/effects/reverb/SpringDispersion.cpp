/*
 * Mixes a dispersive spring simulation and a separate reverb tail into a dry signal. Each chunk
 * becomes mono in m_x, then goes through the loop in pieces of at most kLoopLatency samples: input
 * filters, delay ring, and an all-pass cascade fed by the loop's own earlier output. m_x also
 * feeds m_tail directly, so the tail never hears the spring loop. The two are weighted, filtered,
 * scaled by the mix and added to the untouched dry input. Filters, ring positions, loop memory and
 * hold phase carry over between pieces and chunks, so pieces must run in order.
 */
#include "dsp/effects/reverb/SpringDispersion.h"

#include "dsp/effects/reverb/ReverbUtil.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>

// ---- section ----
void sprAllPassRuvo::clear() {
    // The coefficients go to zero along with the double history, so a cleared section outputs zero
    // until setCoeffs runs. The float history hx1 to hy2 is not touched here.
    x = x1 = x2 = y = y1 = y2 = 0.0;
    a1 = a2 = b0 = b1 = b2 = 0.0;
    fb0 = fb1 = fb2 = fa1 = fa2 = 0.f;
}

// Each coefficient is kept twice: the doubles serve computeSample and the rounded floats serve
// process. Both sets have to change together or the two paths would filter differently.
void sprAllPassRuvo::setCoeffs(double nb0, double nb1, double nb2, double na1, double na2) {
    b0 = nb0, b1 = nb1, b2 = nb2, a1 = na1, a2 = na2;
    fb0 = float(b0), fb1 = float(b1), fb2 = float(b2), fa1 = float(a1), fa2 = float(a2);
}

// The double form, with a history of its own (x1, x2, y1, y2) apart from that of process. Mixing
// calls to both on one section gives two independent filters, not one continuous signal.
double sprAllPassRuvo::computeSample(double in) {
    x = in;
    y = b2 * x2 + (b0 * x + b1 * x1) - (a2 * y2 + a1 * y1);
    x2 = x1, x1 = x, y2 = y1, y1 = y;
    return y;
}

void sprAllPassRuvo::process(const float* in, float* out, int n) {
    float ix1 = hx1, ix2 = hx2, oy1 = hy1, oy2 = hy2;
    for (int k = 0; k < n; ++k) {
        const float xi = in[k];
        // The flushed value is also what enters the recursion as oy1, so a decaying tail cannot
        // keep tiny values circulating in the history.
        const float yo = reverb::flush(fb0 * xi + fb1 * ix1 + fb2 * ix2 - fa1 * oy1 - fa2 * oy2);
        ix2 = ix1, ix1 = xi, oy2 = oy1, oy1 = yo;
        out[k] = yo;
    }
    hx1 = ix1, hx2 = ix2, hy1 = oy1, hy2 = oy2;
}

// ---- tables ----
const double springrevb::kAllPass[kSections][2] = {
    {-1.983231, 0.983404}, {-1.982358, 0.982733}, {-1.981537, 0.982227}, {-1.980796, 0.981919}, {-1.980142, 0.981818},
    {-1.979564, 0.981909}, {-1.979036, 0.982157}, {-1.978525, 0.982521}, {-1.978001, 0.982958}, {-1.976825, 0.983924},
    {-1.975399, 0.984871}, {-1.973696, 0.985722}, {-1.97173, 0.986454},  {-1.969524, 0.987071}, {-1.967105, 0.987585},
    {-1.964491, 0.988009}, {-1.961696, 0.988356}, {-1.95873, 0.988637},  {-1.955598, 0.98886},  {-1.952301, 0.98903},
    {-1.948837, 0.989155}, {-1.945201, 0.989236}, {-1.941385, 0.989276}, {-1.937378, 0.989277}, {-1.933168, 0.989239},
    {-1.928737, 0.989163}, {-1.924065, 0.989045}, {-1.919127, 0.988885}, {-1.913893, 0.988677}, {-1.908328, 0.988418},
};

// Each row is handed to setCoeffs in this column order, one row for each of the four filters ahead
// of the loop.
const float springrevb::kInputFilters[4][5] = {
    {0.03733818f, 0.07467636f, 0.03733818f, -1.60109f, 0.66837f},
    {0.9752682f, -1.5889428f, 0.9668988f, -1.59053f, 0.9441f},
    {0.9394374f, -1.390719f, 0.9331548f, -1.39211f, 0.87447f},
    {1.0247076f, -1.2297024f, 0.947607f, -1.23094f, 0.97427f},
};

namespace {
// First application: levels, loop, mix and delay; type; tone; the shelves; the tail.
constexpr DSPLib::ParamSpec k(const wchar_t* name, int order, float def) { return DSPLib::knob(name, def, order); }
// The row's position is the parameter index that onParameter and paramText switch on, so rows
// cannot be reordered alone. The middle number is the order of first application, not the index.
const DSPLib::ParamSpec kParams[springrevb::kNumParams] = {
    k(L"0", 0, 0.5f),  k(L"1", 0, 0.5f),  k(L"2", 0, 0.5f),  k(L"3", 0, 0.5f),  k(L"4", 1, 0.f),
    k(L"5", 0, 0.5f),  k(L"6", 3, 0.5f),  k(L"7", 3, 0.5f),  k(L"8", 3, 0.5f),  k(L"9", 3, 0.5f),
    k(L"10", 3, 0.5f), k(L"11", 3, 0.5f), k(L"12", 3, 0.5f), k(L"13", 3, 0.5f), k(L"14", 3, 0.5f),
    k(L"15", 2, 0.1f), k(L"16", 4, 0.5f), k(L"17", 4, 0.5f), k(L"18", 4, 0.5f), k(L"19", 4, 0.5f),
    k(L"20", 4, 0.5f),
};

// Maps 0 to 1 onto -15 to +15 dB and returns a linear factor: 0.5 gives 0 dB and so 1, while 1
// gives 15 dB and so about 5.62.
float levelOf(float v) { return float(std::pow(10.0, double((30.f * v - 15.f) / 20.f))); }
double shelfGainOf(float v) { return std::pow(10.0, (30.0 * double(v) - 15.0) / 20.0); }
// The floor keeps the logarithm finite: a gain of 0 gives 20 * -30 = -600 dB instead of minus
// infinity.
double db(double g) { return 20.0 * std::log10(std::max(g, 1e-30)); }

// The block loops four samples at a time, each sample's products and sums as one at a time.
// wet = spring wet + tailLevel tail.
void mixLevels(float* wet, const float* tail, float spring, float tailLevel, int n) {
    // The scalar loop at the end takes the last n % 4 samples with the same arithmetic, so a
    // sample's value doesn't depend on which loop reaches it.
    const __m128 s = _mm_set1_ps(spring), t = _mm_set1_ps(tailLevel);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(wet + i, _mm_add_ps(_mm_mul_ps(s, _mm_loadu_ps(wet + i)), _mm_mul_ps(t, _mm_loadu_ps(tail + i))));
    for (; i < n; ++i) wet[i] = spring * wet[i] + tailLevel * tail[i];
}
// wet = flush(mix wet).
void scaleFlushed(float* wet, float mix, int n) {
    const __m128 m = _mm_set1_ps(mix), tiny = _mm_set1_ps(1e-30f);
    // The mask drops the sign bit, giving the magnitude. Values under 1e-30 are replaced by zero;
    // a NaN fails the comparison and passes through.
    const __m128 mag = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 y = _mm_mul_ps(m, _mm_loadu_ps(wet + i));
        _mm_storeu_ps(wet + i, _mm_andnot_ps(_mm_cmplt_ps(_mm_and_ps(y, mag), tiny), y));
    }
    for (; i < n; ++i) wet[i] = reverb::flush(mix * wet[i]);
}
// out = wet + in (out may be in).
void addWet(const float* wet, const float* in, float* out, int n) {
    int i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(wet + i), _mm_loadu_ps(in + i)));
    for (; i < n; ++i) out[i] = wet[i] + in[i];
}
} // namespace

// ---- engine ----
springrevb::springrevb() : ParamFx(kParams) {
    for (auto* b : {&m_x, &m_tailOut, &m_wet}) b->resizeTo(reverb::kChunk);
    for (auto* b : {&m_work, &m_feedback}) b->resizeTo(kLoopLatency);
    for (int i = 0; i < 4; ++i) {
        const float* c = kInputFilters[i];
        m_input[i].setCoeffs(c[0], c[1], c[2], c[3], c[4]);
    }
    // The numerator (a2, a1, 1) is the denominator (1, a1, a2) reversed, which makes each section
    // an all-pass: it delays frequencies differently but leaves their level alone. At DC both sums
    // are 1 + a1 + a2, so the gain is 1. The loop's decay therefore rests on m_loopGain. Any edit
    // to the table must keep this mirror in both setCoeffs calls.
    for (int s = 0; s < kSections; ++s) {
        m_sections[s].clear();
        const double a1 = kAllPass[s][0], a2 = kAllPass[s][1];
        m_sections[s].setCoeffs(a2, a1, 1.0, a1, a2);
        m_cascade.setCoeffs(s, float(a2), float(a1), 1.f, float(a1), float(a2));
    }
    // The tail is set up for the rate this engine is built at, as a later rate change would.
    m_tail.mute();
    m_tail.setSampleRate(int(dspRate()));
    m_half.setRates(2.f, 1.f);
    clear();
    applyDefaults();
}

springrevb::~springrevb() = default;

void springrevb::onParameter(int index, float v) {
    switch (index) {
    case 0: m_springLevel = levelOf(v); break;
    case 1: m_tailLevel = levelOf(v); break;
    // The range is 0.6 to 0.95. It stays below 1 because the all-pass cascade takes no level away,
    // so this factor is what makes the recirculating signal die out.
    case 2: m_loopGain = 0.35f * v + 0.6f; break;
    // Counted in samples at the loop's internal rate, not in milliseconds. The default 0.5 gives
    // 2500; pieceRing turns the count into a read slot.
    case 3: m_delay = std::clamp(int(5000.f * v), 0, 5000); break;
    case 4:
        m_type = v;
        m_highPass = v > 0.5f ? 1 : 0;
        designTone();
        break;
    case 5: m_mix = v; break;
    case 6: case 7: case 9: case 10: case 12: case 13:
        // Indices 6 to 14 form three groups of three: two gains and a frequency for each shelf.
        // Index 10 gives (10 - 6) / 3 = 1 and (10 - 6) % 3 = 1, the second gain of shelf 1. The
        // third value of each group has its own case because its range is in Hz.
        m_shelfSet[(index - 6) / 3][(index - 6) % 3] = shelfGainOf(v);
        designShelf((index - 6) / 3);
        break;
    case 8: m_shelfSet[0][2] = 900.0 * double(v) + 100.0; designShelf(0); break;
    case 11: m_shelfSet[1][2] = 5000.0 * double(v) + 3000.0; designShelf(1); break;
    case 14: m_shelfSet[2][2] = 5000.0 * double(v) + 3000.0; designShelf(2); break;
    case 15: m_toneHz = 10000.f * v + 1000.f; designTone(); break;
    case 16: m_tail.setroomsize(v); break;
    case 17: m_tail.setdamp(v); break;
    case 18: m_tail.setwidth(v); break;
    case 19: m_tail.setwet(v); break;
    case 20: m_tail.setdry(v); break;
    default: break;
    }
}

// The formulas here repeat those in onParameter, so a changed range has to be changed in both
// places for the display to match the sound.
std::wstring springrevb::paramText(int index, float v) const {
    switch (index) {
    case 0: case 1: return wstringWithFormat(L"%1.0fdB", db(levelOf(v)));
    case 2: return wstringWithFormat(L"%1.0f", double(0.35f * v + 0.6f));
    case 3: return wstringWithFormat(L"%d", int(5000.f * v));
    case 4: return v >= 0.5f ? L"Fender Reverb" : L"Reverb Twin";
    case 5: return wstringWithFormat(L"%1.0f%%", 100.0 * double(v));
    case 6: case 7: case 9: case 10: case 12: case 13: return wstringWithFormat(L"%1.0fdB", db(shelfGainOf(v)));
    case 8: return wstringWithFormat(L"%1.0fHz", 900.0 * double(v) + 100.0);
    case 11: case 14: return wstringWithFormat(L"%1.0fHz", 5000.0 * double(v) + 3000.0);
    case 15: return wstringWithFormat(L"%1.0fHz", double(10000.f * v + 1000.f));
    case 16: return wstringWithFormat(L"%1.0f", double(v * 0.28f + 0.7f));
    case 17: return wstringWithFormat(L"%1.0f", double(v / 0.4f * 100.f));
    case 18: return wstringWithFormat(L"%1.0f", double(v * 100.f));
    case 19: return wstringWithFormat(L"%1.0fdB", db(double(v) * 3.0));
    case 20: return wstringWithFormat(L"%1.0fdB", db(double(v) * 2.0));
    default: return ParamFx::paramText(index, v);
    }
}

// The set holds two linear gains, already converted from dB by shelfGainOf, and then the frequency
// in Hz. Any one change redesigns the whole shelf from the stored set.
void springrevb::designShelf(int which) {
    const double* s = m_shelfSet[which];
    m_shelf[which].setSH(s[0], s[1], s[2]);
}

// Works from the stored type and frequency, so cases 4 and 15 can arrive in either order and the
// last call leaves the right filter.
void springrevb::designTone() {
    if (m_highPass)
        m_tone.setHP(0.f, m_toneHz, 1.f);
    else
        m_tone.setLP(0.f, m_toneHz, 1.f);
}

// Silences the signal state but keeps coefficients and parameter values, which is why the sections
// get clearHistory and not clear. m_write stays where it is: with the ring all zeros, any position
// reads silence.
void springrevb::clear() {
    std::fill(std::begin(m_ring), std::end(m_ring), 0.0);
    std::fill(std::begin(m_loopOut), std::end(m_loopOut), 0.f);
    for (auto* b : {&m_x, &m_tailOut, &m_wet, &m_work, &m_feedback}) b->clear();
    m_loopPos = 0;
    for (auto& s : m_sections) s.clearHistory();
    m_cascade.clearHistory();
    for (auto& f : m_input) f.clearState();
    for (auto& f : m_shelf) f.clearState();
    m_tone.clearState();
    for (auto& m : m_inputMem) m.clear();
    for (auto& m : m_tailShelfMem) m.clear();
    for (auto& m : m_outMem) m.clear();
    m_tail.mute();
    m_half.clear();
    m_holdPhase = 0;
    m_hold = 0.f;
}

void springrevb::onSampleRateChanged() {
    clear();
    m_write = 0;
    m_tail.setSampleRate(int(dspRate()));
    m_tail.mute();
}

// Fills m_work with the piece at the loop's internal rate and returns how many samples that made;
// the later steps must use this count, not n. From 88199 Hz up the rate is halved, so 96000 Hz
// runs the loop at 48000, while 44100 Hz is copied unchanged. n must not exceed kLoopLatency, the
// size of m_work.
int springrevb::pieceDown(const float* x, int n) {
    float* work = m_work.data;
    if (dspRate() >= 88199.f) return m_half.down(x, n, work);
    std::memcpy(work, x, sizeof(float) * size_t(n));
    return n;
}

// Reads the loop output of kLoopLatency samples ago, starting at the oldest entry. That is why a
// piece of up to kLoopLatency samples can have its whole feedback computed before pieceRing
// overwrites those entries.
void springrevb::pieceFeedback(int m) {
    float* fb = m_feedback.data;
    for (int i = 0; i < m; ++i) fb[i] = m_loopGain * m_loopOut[(m_loopPos + i) % kLoopLatency];
}

// Prepares the cascade's input for the streaming form, which takes samples up to kSections - 1
// ahead of the ones it finishes. Those are already known, since the feedback lags by kLoopLatency.
// The furthest read is kSections - 2 + m past m_loopPos and has to stay below kLoopLatency, or it
// would wrap onto entries still to be replaced; hence the kAhead steps in the callers.
void springrevb::streamFeed(int m) {
    // Samples taken ahead were scaled by the gain of that time. When the gain has changed since,
    // the cascade is rewound so that they are fed again with the new one. Comparing bits catches
    // even the smallest change.
    if (m_cascade.primed() && std::bit_cast<std::uint32_t>(m_loopGain) != std::bit_cast<std::uint32_t>(m_aheadGain))
        m_cascade.rewind();
    const int lead = m_cascade.lead();
    float* fb = m_feedback.data;
    const float g = m_loopGain;
    const __m128 gain = _mm_set1_ps(g);
    const int end = kSections - 1 + m;
    // Starts lead() samples before index kSections - 1: a lead of kSections - 1 fills from index
    // 0, a lead of 0 adds just the m new samples.
    for (int i = kSections - 1 - lead; i < end;) {
        // Up to the loop memory's wrap.
        const int at = (m_loopPos + i) & (kLoopLatency - 1);
        const int run = std::min(end - i, kLoopLatency - at);
        const float* src = m_loopOut + at;
        float* dst = fb + i;
        int j = 0;
        for (; j + 4 <= run; j += 4) _mm_storeu_ps(dst + j, _mm_mul_ps(gain, _mm_loadu_ps(src + j)));
        for (; j < run; ++j) dst[j] = g * src[j];
        i += run;
    }
    m_aheadGain = m_loopGain;
}

void springrevb::pieceLoop(int m) {
    if (!reverb::kCascadeWide) {
        pieceFeedback(m);
        m_cascade.process(m_feedback.data, m);
        pieceRing(m);
        return;
    }
    // pieceRing must finish each step before the next streamFeed, because it advances m_loopPos
    // and stores the outputs that later feeds read.
    for (int from = 0; from < m; from += kAhead) {
        const int k = std::min(kAhead, m - from);
        streamFeed(k);
        m_cascade.processStream(m_feedback.data, k);
        pieceRing(from, k);
    }
}

// Adds the cascade's output to the filtered input, writes the sum to the ring, and replaces m_work
// with the delayed sample, which also goes to the loop memory as future feedback. The feedback is
// read from index 0 whatever from is, since each step leaves its cascade output at the buffer's
// start.
void springrevb::pieceRing(int from, int m) {
    static_assert((kLoopLatency & (kLoopLatency - 1)) == 0, "the loop memory wraps by mask");
    float* work = m_work.data + from;
    const float* fb = m_feedback.data;
    // The read slot moves on with the write slot, one a sample around the ring.
    int write = m_write >= kRingLength ? 0 : m_write;
    // A sample is written before its read, so the real delay is m_delay - 1 samples: 2500 gives
    // 2499, and 1 returns the sample just written. With m_delay 0 the read slot is write + 1, the
    // oldest one, for a delay of kRingLength - 1. The remainder can be negative, which the next
    // line corrects.
    int read = (write + 1 - m_delay) % kRingLength;
    if (read < 0) read += kRingLength;
    // Four samples at a time unless one of them reads what another of the four writes (a delay
    // of 1 to 4); the four reads go first, as they come before the later writes one by one.
    const bool four = m_delay == 0 || m_delay > 4;
    const __m128d mag = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff)), tiny = _mm_set1_pd(1e-30);
    unsigned pos = unsigned(m_loopPos);
    for (int i = 0; i < m;) {
        // A run that wraps neither the ring slots nor the loop memory.
        const int at = int(pos & (kLoopLatency - 1));
        // The run ends at whichever comes first: the end of the piece, either ring slot's wrap or
        // the loop memory's wrap. Inside it plain pointers suffice, and the positions are wrapped
        // once after it.
        const int run = std::min({m - i, kRingLength - write, kRingLength - read, kLoopLatency - at});
        float* w = work + i;
        const float* f = fb + i;
        double* ringW = m_ring + write;
        const double* ringR = m_ring + read;
        float* loop = m_loopOut + at;
        int j = 0;
        if (four)
            for (; j + 4 <= run; j += 4) {
                const __m128d rLo = _mm_loadu_pd(ringR + j), rHi = _mm_loadu_pd(ringR + j + 2);
                const __m128 sum = _mm_add_ps(_mm_loadu_ps(w + j), _mm_loadu_ps(f + j));
                const __m128d lo = _mm_cvtps_pd(sum), hi = _mm_cvtps_pd(_mm_movehl_ps(sum, sum));
                _mm_storeu_pd(ringW + j, _mm_andnot_pd(_mm_cmplt_pd(_mm_and_pd(lo, mag), tiny), lo));
                _mm_storeu_pd(ringW + j + 2, _mm_andnot_pd(_mm_cmplt_pd(_mm_and_pd(hi, mag), tiny), hi));
                const __m128 y = _mm_movelh_ps(_mm_cvtpd_ps(rLo), _mm_cvtpd_ps(rHi));
                _mm_storeu_ps(loop + j, y);
                _mm_storeu_ps(w + j, y);
            }
        // Also handles short delays in full: here the write comes first, so a delay of 1 to 4 sees
        // samples written moments before.
        for (; j < run; ++j) {
            const double x = double(w[j] + f[j]);
            ringW[j] = std::fabs(x) < 1e-30 ? 0.0 : x;
            const float y = float(ringR[j]);
            loop[j] = y;
            w[j] = y;
        }
        i += run;
        pos += unsigned(run);
        write += run;
        if (write >= kRingLength) write = 0;
        read += run;
        if (read >= kRingLength) read = 0;
    }
    m_write = write;
    m_loopPos = (m_loopPos + m) % kLoopLatency;
}

// Brings the loop's output back to the host rate. Below the halving threshold m equals n and a
// copy is enough.
void springrevb::pieceUp(float* wet, int n, int m) {
    const float* work = m_work.data;
    if (dspRate() < 88199.f) {
        std::memcpy(wet, work, sizeof(float) * size_t(n));
        return;
    }
    // Each internal sample is held for the host sample it came from and the next one.
    int j = 0;
    for (int i = 0; i < n; ++i) {
        // The phase survives between calls, so a piece with an odd n can end halfway through a
        // held pair and the next piece completes it. If m runs out early, the last value is
        // repeated.
        if (m_holdPhase == 0 && j < m) m_hold = work[j++];
        wet[i] = m_hold;
        m_holdPhase ^= 1;
    }
}

void springrevb::runPiece(const float* x, float* wet, int n) {
    const int m = pieceDown(x, n);
    FiltBiquad* const inF[4] = {&m_input[0], &m_input[1], &m_input[2], &m_input[3]};
    BiquadLanes::run<4>(inF, m_inputMem, m_work.data, m_work.data, m);
    pieceLoop(m);
    pieceUp(wet, n, m);
}

// The mix scales the wet signal alone; the dry input is added at full level, so a mix of 0 leaves
// it as it came. Both channels receive the same mono wet signal. out0 is written before in1 is
// read, so each output may share its own input's buffer but out0 must not overlap in1.
void springrevb::finishChunk(const float* in0, const float* in1, float* out0, float* out1, int n) {
    float* wet = m_wet.data;
    scaleFlushed(wet, m_mix, n);
    addWet(wet, in0, out0, n);
    if (in1) addWet(wet, in1, out1, n);
}

// Runs two mono engines side by side, following the same steps as process so that the filters and
// cascades of both can share one loop. All state stays with its own engine. outA may be inA, but
// must not overlap inB: B's dry input is read again after A's output is written.
void springrevb::processPair(springrevb& a, springrevb& b, const float* inA, const float* inB, float* outA,
                             float* outB, int n) {
    springrevb* const e[2] = {&a, &b};
    const float* const in[2] = {inA, inB};
    float* const out[2] = {outA, outB};
    FiltBiquad* const inFa[4] = {&a.m_input[0], &a.m_input[1], &a.m_input[2], &a.m_input[3]};
    FiltBiquad* const inFb[4] = {&b.m_input[0], &b.m_input[1], &b.m_input[2], &b.m_input[3]};
    BiquadLanes::Memory* inMa[4] = {&a.m_inputMem[0], &a.m_inputMem[1], &a.m_inputMem[2], &a.m_inputMem[3]};
    BiquadLanes::Memory* inMb[4] = {&b.m_inputMem[0], &b.m_inputMem[1], &b.m_inputMem[2], &b.m_inputMem[3]};
    FiltBiquad* const tailFa[1] = {&a.m_shelf[2]};
    FiltBiquad* const tailFb[1] = {&b.m_shelf[2]};
    BiquadLanes::Memory* tailMa[1] = {&a.m_tailShelfMem[0]};
    BiquadLanes::Memory* tailMb[1] = {&b.m_tailShelfMem[0]};
    FiltBiquad* const outFa[3] = {&a.m_shelf[0], &a.m_shelf[1], &a.m_tone};
    FiltBiquad* const outFb[3] = {&b.m_shelf[0], &b.m_shelf[1], &b.m_tone};
    BiquadLanes::Memory* outMa[3] = {&a.m_outMem[0], &a.m_outMem[1], &a.m_outMem[2]};
    BiquadLanes::Memory* outMb[3] = {&b.m_outMem[0], &b.m_outMem[1], &b.m_outMem[2]};
    for (int pos = 0; pos < n; pos += reverb::kChunk) {
        const int len = std::min(reverb::kChunk, n - pos);
        for (int s = 0; s < 2; ++s) std::memcpy(e[s]->m_x.data, in[s] + pos, sizeof(float) * size_t(len));
        for (int q = 0; q < len; q += kLoopLatency) {
            const int k = std::min(kLoopLatency, len - q);
            const int ma = a.pieceDown(a.m_x.data + q, k);
            const int mb = b.pieceDown(b.m_x.data + q, k);
            // The shared loops need equal lengths. Engines whose rate reduction yields different
            // counts for this piece go through their filters and loops one by one instead.
            if (ma == mb) {
                BiquadLanes::run2<4>(inFa, inMa, inFb, inMb, a.m_work.data, b.m_work.data, ma);
                using Cascade = decltype(a.m_cascade);
                if (reverb::kCascadeWide) {
                    for (int from = 0; from < ma; from += kAhead) {
                        const int c = std::min(kAhead, ma - from);
                        a.streamFeed(c);
                        b.streamFeed(c);
                        Cascade::processStreamPair(a.m_cascade, b.m_cascade, a.m_feedback.data, b.m_feedback.data, c);
                        a.pieceRing(from, c);
                        b.pieceRing(from, c);
                    }
                } else {
                    a.pieceFeedback(ma);
                    b.pieceFeedback(mb);
                    Cascade::processPair(a.m_cascade, b.m_cascade, a.m_feedback.data, b.m_feedback.data, ma);
                    a.pieceRing(ma);
                    b.pieceRing(mb);
                }
            } else {
                BiquadLanes::run<4>(inFa, inMa, a.m_work.data, a.m_work.data, ma);
                BiquadLanes::run<4>(inFb, inMb, b.m_work.data, b.m_work.data, mb);
                a.pieceLoop(ma);
                b.pieceLoop(mb);
            }
            a.pieceUp(a.m_wet.data + q, k, ma);
            b.pieceUp(b.m_wet.data + q, k, mb);
        }
        for (springrevb* s : e) {
            float* tin[1] = {s->m_x.data};
            float* tout[1] = {s->m_tailOut.data};
            s->m_tail.vDSP_process(tin, tout, 1, len);
        }
        // Shelf 2 shapes the tail alone, before the mix; shelves 0 and 1 and the tone filter act
        // on the sum of spring and tail.
        BiquadLanes::run2<1>(tailFa, tailMa, tailFb, tailMb, a.m_tailOut.data, b.m_tailOut.data, len);
        for (springrevb* s : e) {
            float* wet = s->m_wet.data;
            const float* tail = s->m_tailOut.data;
            mixLevels(wet, tail, s->m_springLevel, s->m_tailLevel, len);
        }
        BiquadLanes::run2<3>(outFa, outMa, outFb, outMb, a.m_wet.data, b.m_wet.data, len);
        for (int s = 0; s < 2; ++s) e[s]->finishChunk(in[s] + pos, nullptr, out[s] + pos, nullptr, len);
    }
}

// With no channels or no samples it returns without touching the outputs. Two channels are
// averaged to mono, so equal inputs keep their level: (0.5 + 0.5) * 0.5 = 0.5.
void springrevb::process(const ProcessParam& p) {
    const int c = p.iChannels;
    if (c <= 0 || p.iSamples <= 0) return;
    for (int pos = 0; pos < p.iSamples; pos += reverb::kChunk) {
        const int n = std::min(reverb::kChunk, p.iSamples - pos);
        const float* in0 = p.ppIn[0] + pos;
        const float* in1 = c > 1 ? p.ppIn[1] + pos : nullptr;
        float* x = m_x.data;
        float* wet = m_wet.data;
        float* tail = m_tailOut.data;
        for (int i = 0; i < n; ++i) x[i] = in1 ? (in0[i] + in1[i]) * 0.5f : in0[i];
        // The whole chunk passes the loop in pieces no longer than the feedback latency; the tail
        // then takes the same x at the host rate, and both results line up sample by sample for
        // the mix.
        for (int q = 0; q < n; q += kLoopLatency) runPiece(x + q, wet + q, std::min(kLoopLatency, n - q));
        float* tin[1] = {x};
        float* tout[1] = {tail};
        m_tail.vDSP_process(tin, tout, 1, n);
        FiltBiquad* const tailF[1] = {&m_shelf[2]};
        BiquadLanes::run<1>(tailF, m_tailShelfMem, tail, tail, n);
        mixLevels(wet, tail, m_springLevel, m_tailLevel, n);
        FiltBiquad* const outF[3] = {&m_shelf[0], &m_shelf[1], &m_tone};
        BiquadLanes::run<3>(outF, m_outMem, wet, wet, n);
        finishChunk(in0, in1, p.ppOut[0] + pos, in1 ? p.ppOut[1] + pos : nullptr, n);
    }
}
