/*
 * Turns the knob values into settings for two reverb engines and six filters, and runs the audio
 * through them. Incoming blocks are cut into slices that fit the scratch buffers; kernel builds
 * the wet signal there and leaves the input untouched until the final mix. Knob 0 differs from the
 * rest: it loads a whole algorithm and rewrites five other knobs, so code that applies it again
 * has to save those five first. The engines, filter memories and delay ring carry sound from one
 * block to the next until reset clears them.
 */
#include "dsp/effects/reverb/FxReverbProRack.h"

#include "dsp/effects/reverb/ReverbUtil.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>

namespace {

const wchar_t* const kNames[FxReverbProRack::kAlgorithms] = {
    L"Ambient Hall", L"Medium Hall", L"Natural Hall", L"Long Plate",
    L"Rich Plate", L"Short Plate", L"Studio A", L"Studio B"};

// Engine parameter values per algorithm; -1 marks the parameters set from the knob ranges.
const float kEngine[27][8] = {
    {0.65f, 0.65f, 0.7f, 0.63f, 0.63f, 0.63f, 0.66f, 0.66f},
    {0.55f, 0.55f, 0.55f, 0.4f, 0.4f, 0.4f, 0.f, 0.f},
    {-1, -1, -1, -1, -1, -1, -1, -1},
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0.18f, 0.18f, 0.18f, 0.18f, 0.18f, 0.18f, 0.18f, 0.18f},
    {0.74f, 0.74f, 0.74f, 0.74f, 0.74f, 0.74f, 0.74f, 0.74f},
    {0.082f, 0.082f, 0.82f, 0.082f, 0.08f, 0.082f, 0.12f, 0.12f},
    {0.51f, 0.51f, 0.51f, 0.51f, 0.51f, 0.51f, 0.5f, 0.5f},
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0.096f, 0.1f, 0.1f, 0.095f, 0.095f, 0.095f, 0.068f, 0.07f},
    {0.096f, 0.1f, 0.1f, 0.095f, 0.096f, 0.095f, 0.095f, 0.095f},
    {0.38f, 0.38f, 0.38f, 0.74f, 0.74f, 0.74f, 0.38f, 0.38f},
    {0.47f, 0.22f, 0.22f, 0.36f, 0.38f, 0.38f, 0.34f, 0.34f},
    {0.37f, 0.37f, 0.37f, 0.37f, 0.37f, 0.37f, 0.38f, 0.39f},
    {0.6f, 0.8f, 0.67f, 0.67f, 0.67f, 0.67f, 0.6f, 0.67f},
    {0.2f, 0.2f, 0.2f, 0.26f, 0.26f, 0.26f, 0.2f, 0.2f},
    {0.51f, 0.51f, 0.5f, 0.56f, 0.56f, 0.56f, 0.5f, 0.5f},
    {0, 0, 0, 0.28f, 0.28f, 0.28f, 0, 0},
    {0.56f, 0.164f, 0.16f, 0.56f, 0.56f, 0.56f, 0.45f, 0.45f},
    {0.38f, 0.38f, 0.38f, 0.38f, 0.38f, 0.38f, 0.38f, 0.38f},
    {0.6f, 0.51f, 0.44f, 0.78f, 0.78f, 0.78f, 0.52f, 0.56f},
    {-1, -1, -1, -1, -1, -1, -1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1},
    {0.73f, 0.7f, 0.7f, 0.62f, 0.65f, 0.65f, 0.68f, 0.68f},
    {1, 1, 1, 1, 1, 1, 1, 1},
    {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f},
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
};

// Starting values of knob 3, which apply sends to engine parameter 1. They repeat row 1 of
// kEngine, so a change to one table needs the same change in the other, or the knob overrides the
// engine value.
const float kEarlyKnob[8] = {0.55f, 0.55f, 0.55f, 0.4f, 0.4f, 0.4f, 0.f, 0.f};
// Per algorithm: low decay hi, lo; high decay hi, lo; late level hi, lo.
const float kRanges[8][6] = {
    {0.8f, 0.3f, 0.6f, 0.08f, 0.5f, 0.f},     {0.3f, 0.08f, 0.3f, 0.05f, 0.5f, 0.f},
    {0.5f, 0.1f, 0.4f, 0.05f, 0.5f, 0.f},     {0.9f, 0.5f, 0.6f, 0.1f, 0.5f, 0.f},
    {0.6f, 0.22f, 0.4f, 0.05f, 0.5f, 0.f},    {0.3f, 0.07f, 0.2f, 0.02f, 0.5f, 0.f},
    {0.15f, 0.04f, 0.12f, 0.03f, 0.8125f, 0.1875f}, {0.2f, 0.055f, 0.16f, 0.03f, 0.8125f, 0.1875f},
};

// Uses two decimals below 10 dB in magnitude and one from there on, which keeps three digits:
// -12.0dB, -3.50dB, +3.50dB. Zero counts as positive and reads +0.00dB.
std::wstring gainText(float db) {
    if (db <= -10.f) return wstringWithFormat(L"%1.1fdB", double(db));
    if (db < 0.f) return wstringWithFormat(L"%1.2fdB", double(db));
    if (db < 10.f) return wstringWithFormat(L"+%1.2fdB", double(db));
    return wstringWithFormat(L"+%1.1fdB", double(db));
}

// Apart from the first, the values sit in the middle of their tenth, so float rounding cannot tip
// int(10 * v) into a neighbour: 0.35 gives 3.5 and so index 3.
constexpr float kAlgorithmValues[] = {0.f, 0.15f, 0.25f, 0.35f, 0.45f, 0.55f, 0.65f, 0.75f};

DSPLib::ParamSpec algorithmSwitch() {
    // A program change: it sets knobs 2, 3, 5, 6 and 7 to the algorithm's own values, so the
    // stored values are never re-applied through it (the rate change restores them itself).
    // Its default (0.3 in the older form) always acted as Long Plate, listed as 0.35.
    DSPLib::ParamSpec s = DSPLib::choice(L"0", 0.35f, kAlgorithmValues, {}, 6, nullptr, [](float v) { return int(10.f * v); });
    s.command = true;
    return s;
}

// First application: 1, 10 to 14, the algorithm, 8, 9, 4; the algorithm sets 2, 3, 5 to 7.
const DSPLib::ParamSpec kParams[FxReverbProRack::kNumParams] = {
    algorithmSwitch(),           DSPLib::knob(L"1", 0.5f, 0),   DSPLib::knob(L"2", 0.25f, 10),
    DSPLib::knob(L"3", 0.4f, 11), DSPLib::knob(L"4", 0.5f, 9),  DSPLib::knob(L"5", 0.5f, 12),
    DSPLib::knob(L"6", 0.5f, 13), DSPLib::knob(L"7", 0.5f, 14), DSPLib::knob(L"8", 0.5f, 7),
    DSPLib::knob(L"9", 0.5f, 8),  DSPLib::knob(L"10", 0.5f, 1), DSPLib::knob(L"11", 0.5f, 2),
    DSPLib::knob(L"12", 0.5f, 3), DSPLib::knob(L"13", 0.5f, 4), DSPLib::knob(L"14", 0.25f, 5),
};

} // namespace

// The first reset runs while the ring is still empty, where its fill does nothing; the ring gets
// its storage just after. The wet buffers hold kMaxBlock samples, the longest slice that process
// hands to kernel.
FxReverbProRack::FxReverbProRack() : ParamFx(kParams) {
    m_wetL.assign(kMaxBlock, 0.f);
    m_wetR.assign(kMaxBlock, 0.f);
    reset();
    m_ring.assign(kRing, 0.f);
    m_write = 0;
    // 2 ms in whole samples, rounded down: 88.2 becomes 88 at 44100 Hz.
    m_delay = int(std::trunc(double(dspRate()) * 0.002));
    applyDefaults();
    m_meter.reset();
}

// Clears sound only: knob values, filter designs and the delay length stay as they are.
void FxReverbProRack::reset() {
    m_right.reset();
    m_left.reset();
    // Clear every memory on the wet path so a reset repeats exactly.
    for (auto& f : m_filt) f.clearState();
    m_preChain.clear();
    m_postChain.clear();
    std::fill(m_ring.begin(), m_ring.end(), 0.f);
    m_write = 0;
}

// Column a of kEngine goes to both engines alike. The caller must have checked that a lies in 0 to
// kAlgorithms - 1, as it indexes three tables here.
void FxReverbProRack::loadAlgorithm(int a) {
    for (int p = 0; p < 27; ++p) {
        // Rows 2, 21 and 22 are negative throughout; those engine parameters come from knobs 5, 6
        // and 7 below.
        if (kEngine[p][a] < 0.f) continue;
        m_left.setParameter(p, kEngine[p][a]);
        m_right.setParameter(p, kEngine[p][a]);
    }
    setParameter(2, 0.25f);
    setParameter(3, kEarlyKnob[a]);
    // Must precede knobs 5 to 7, whose apply reads m_ranges; otherwise they would be scaled by the
    // previous algorithm's limits.
    std::copy(kRanges[a], kRanges[a] + 6, m_ranges);
    setParameter(5, 0.5f);
    setParameter(6, 0.5f);
    setParameter(7, 0.5f);
}

// Reads the stored knob value, so a pair such as 10 and 11 can redesign its filter from both
// values whichever of the two moved.
void FxReverbProRack::apply(int index) {
    const float v = param(index);
    auto both = [&](int p, float x) {
        m_left.setParameter(p, x);
        m_right.setParameter(p, x);
    };
    // Takes the index of a high limit in m_ranges, with its low limit one place after, and lets
    // the knob run from low to high. For Long Plate, knob 6 at 0.5 gives 0.5 + (0.9 - 0.5) * 0.5 =
    // 0.7.
    auto sweep = [&](int hi) { return m_ranges[hi + 1] + (m_ranges[hi] - m_ranges[hi + 1]) * v; };
    switch (index) {
    case 0: {
        const int a = int(10.f * v);
        // Values from 0.8 up give an index of 8 or more and leave the loaded algorithm in place.
        if (a >= 0 && a < kAlgorithms) loadAlgorithm(a);
        break;
    }
    case 1:
        // The gain runs from -16 dB to 0 dB, so this knob can only cut.
        m_filt[0].setLS(16.f * v - 16.f, 80.f, 1.f);
        m_filt[1].setLS(16.f * v - 16.f, 80.f, 1.f);
        break;
    case 2: both(25, v); break;
    case 3: both(1, v); break;
    case 4: both(26, v); break;
    case 5: both(2, sweep(4)); break;
    case 6: both(21, sweep(0)); break;
    case 7: both(22, sweep(2)); break;
    // Side rises by as many dB as mid falls, up to 12 dB each. At 0.5 that is 6 dB: side about
    // 1.995, mid about 0.501. At 0 both are 1 and the stereo image is unchanged.
    case 8:
        m_width = v;
        m_side = float(std::pow(10.0, double(12.f * v) / 20.0));
        m_mid = float(std::pow(10.0, double(-12.f * v) / 20.0));
        break;
    case 9:
        m_balance = v;
        // One side is turned down while the other stays at 1. At 0.25 the right gets 24 * 0.25 -
        // 12 = -6 dB, about 0.501; at either end the quieter side is at -12 dB, not silent.
        if (v <= 0.5f) {
            m_gainL = 1.f;
            m_gainR = float(std::pow(10.0, double((24.f * v - 12.f) / 20.f)));
        } else {
            m_gainL = float(std::pow(10.0, double((24.f * (1.f - v) - 12.f) / 20.f)));
            m_gainR = 1.f;
        }
        break;
    // Knob 10 gives the frequency, 20 to 2000 Hz, and knob 11 the gain, -12 to +12 dB. Filters 2
    // and 4 are the left and right copies and must keep the same design.
    case 10: case 11:
        for (int f : {2, 4}) m_filt[f].setLS(24.f * param(11) - 12.f, 20.f + 1980.f * param(10), 0.7f);
        break;
    case 12: case 13:
        for (int f : {3, 5}) m_filt[f].setLS(24.f * param(13) - 12.f, 4000.f + 4000.f * param(12), 0.7f);
        break;
    case 14: m_mix = v; break;
    default: break;
    }
}

std::wstring FxReverbProRack::paramText(int index, float v) const {
    switch (index) {
    case 0: {
        const int a = int(10.f * v);
        if (a >= 0 && a < kAlgorithms) return kNames[a];
        break;
    }
    case 1: {
        const float db = 16.f * v - 16.f;
        return wstringWithFormat(db > -10.f ? L"%1.2fdB" : L"%1.1fdB", double(db));
    }
    case 2: return wstringWithFormat(100.f * v < 10.f ? L"%1.1fms" : L"%1.0fms", double(100.f * v));
    case 3: {
        const float db = 18.f * v - 9.f;
        return wstringWithFormat(db > 0.f ? L"+%1.1fdB" : L"%1.1fdB", double(db));
    }
    case 8: case 14: return wstringWithFormat(L"%1.0f%%", double(100.f * v));
    // Names the side being turned down, with its gain: 0.25 reads R:-6.0dB and 0.75 reads
    // L:-6.0dB.
    case 9:
        if (v < 0.5f) return wstringWithFormat(L"R:%.1fdB", double(24.f * v - 12.f));
        return wstringWithFormat(L"L:%.1fdB", double(24.f * (1.f - v) - 12.f));
    case 10: {
        const float f = 20.f + 1980.f * v;
        return wstringWithFormat(f < 100.f ? L"%1.2fHz" : (f < 1000.f ? L"%1.1fHz" : L"%1.0fHz"), double(f));
    }
    case 11: case 13: return gainText(24.f * v - 12.f);
    case 12: return wstringWithFormat(L"%1.0fHz", double(4000.f + 4000.f * v));
    default: break;
    }
    return wstringWithFormat(L"%1.1f", double(v * 10.f));
}

void FxReverbProRack::onSampleRateChanged() {
    // The engines' knob actions design at their own rate: hand them this one first.
    m_left.setSampleRate(dspRate());
    m_right.setSampleRate(dspRate());
    reset();
    // Saved before knob 0 is applied below, since loadAlgorithm overwrites these five. Without the
    // copies a rate change would undo the user's settings.
    const float k2 = param(2), k3 = param(3), k5 = param(5), k6 = param(6), k7 = param(7);
    // Knobs 8, 9 and 14 are left out because they yield plain gains that do not depend on the
    // rate.
    for (int i : {0, 1, 10, 11, 12, 13}) setParameter(i, param(i));
    setParameter(2, k2);
    setParameter(3, k3);
    setParameter(4, param(4));
    setParameter(5, k5);
    setParameter(6, k6);
    setParameter(7, k7);
    std::fill(m_ring.begin(), m_ring.end(), 0.f);
    m_write = 0;
    // Held below kRing so that one added kRing always brings a negative read position back into
    // the ring.
    m_delay = std::clamp(int(std::trunc(double(dspRate()) * 0.002)), 0, kRing - 1);
}

// Writes one float between -20 and 3 dB. On a false return the destination is untouched.
bool FxReverbProRack::getRealtimeData(int id, void* data, int size) {
    if (size < realtimeDataSize(id)) return false; // a short buffer gets nothing
    if (id != 0 || !data) return false;
    float db = m_meter.levelDb(-20.f);
    if (!(db >= -20.f)) db = -20.f; // also -inf and NaN
    if (db > 3.f) db = 3.f;
    *static_cast<float*>(data) = db;
    return true;
}

void FxReverbProRack::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        // A block of 10000 samples runs as 4096, 4096 and 1808. With one channel the second
        // pointers are null, and kernel must not read them.
        for (int pos = 0; pos < p.iSamples; pos += kMaxBlock) {
            const int m = std::min(kMaxBlock, p.iSamples - pos);
            float* in[2] = {p.ppIn[0] + pos, p.iChannels > 1 ? p.ppIn[1] + pos : nullptr};
            float* out[2] = {p.ppOut[0] + pos, p.iChannels > 1 ? p.ppOut[1] + pos : nullptr};
            kernel(in, out, m, p.iChannels);
        }
    });
}

void FxReverbProRack::kernel(float** in, float** out, int n, int channels) {
    if (n <= 0 || channels < 1) return;
    const int nc = channels < 2 ? 1 : 2;
    float* wl = m_wetL.data();
    // In mono the right pointer aliases the left buffer, which gives the two-channel calls a valid
    // argument.
    float* wr = nc == 2 ? m_wetR.data() : wl;
    // The effect works on copies because the dry signal is still needed at the end, and in and out
    // may be the same buffer.
    std::copy(in[0], in[0] + n, wl);
    if (nc == 2) std::copy(in[1], in[1] + n, wr);
    // Rows are channels and columns the order within a channel: left runs through 2 then 3, right
    // through 4 then 5.
    FiltBiquad* const pre[2][1] = {{&m_filt[0]}, {&m_filt[1]}};
    FiltBiquad* const post[2][2] = {{&m_filt[2], &m_filt[3]}, {&m_filt[4], &m_filt[5]}};
    m_preChain.process(pre[0], pre[1], wl, wr, n, nc);
    if (nc == 2) {
        FDNReverb::vDSP_processPair(m_left, m_right, wl, wr, n);
    } else {
        float* wlp[1] = {wl};
        m_left.vDSP_process(wlp, wlp, n);
    }
    m_postChain.process(post[0], post[1], wl, wr, n, nc);
    const float mix = m_mix, dryMix = 1.f - m_mix;
    if (channels < 2) {
        // Mono gets the mix alone; the right-channel delay, width and balance have no part in it.
        for (int k = 0; k < n; ++k) out[0][k] = mix * wl[k] + dryMix * in[0][k];
        meter(out[0], n);
        return;
    }
    using reverb::V4;
    using reverb::V4d;
    using reverb::load4;
    using reverb::store4;
    // Four at a time where neither the four writes nor the four reads wrap: the writes first,
    // then the reads, which see what the loop's reads see (a read is of the write m_delay ticks
    // back, and no later write of the four lands there while m_delay <= kRing - 4).
    int k = 0;
    if (m_delay <= kRing - 4)
        while (k + 4 <= n) {
            int r = m_write - m_delay;
            if (r < 0) r += kRing;
            // A wrap ends the fast loop for the rest of this slice, and the loop below carries on
            // from the same m_write and k.
            if (m_write + 4 > kRing || r + 4 > kRing) break;
            store4(m_ring.data() + m_write, load4(wr + k));
            store4(wr + k, load4(m_ring.data() + r));
            m_write = m_write + 4 >= kRing ? 0 : m_write + 4;
            k += 4;
        }
    // Stores before it reads, so even a delay of 0 returns the current sample. With m_write at 10
    // and a delay of 88, r is -78 and wraps to 44022.
    for (; k < n; ++k) {
        m_ring[size_t(m_write)] = wr[k];
        int r = m_write - m_delay;
        if (r < 0) r += kRing;
        wr[k] = m_ring[size_t(r)];
        m_write = m_write + 1 >= kRing ? 0 : m_write + 1;
    }
    // Mid and side, then the mix, four at a time: each lane the float and double operations of
    // the plain loops.
    const double gMid = double(m_mid), gSide = double(m_side);
    const float gainL = m_gainL, gainR = m_gainR;
    for (k = 0; k + 4 <= n; k += 4) {
        const V4 L = load4(wl + k), R = load4(wr + k);
        const V4 mid = __builtin_convertvector(gMid * __builtin_convertvector((L + R) * 0.5f, V4d), V4);
        const V4 side = __builtin_convertvector(gSide * __builtin_convertvector((L - R) * 0.5f, V4d), V4);
        const V4 dl = load4(in[0] + k), dr = load4(in[1] + k);
        store4(out[0] + k, (mid + side) * mix * gainL + dryMix * dl);
        store4(out[1] + k, (mid - side) * mix * gainR + dryMix * dr);
    }
    // Finishes the last n % 4 samples with the same arithmetic, so the result does not depend on
    // how a block divides into fours. Balance acts on the wet part only.
    for (; k < n; ++k) {
        const float L = wl[k], R = wr[k];
        const float mid = float(double(m_mid) * double((L + R) * 0.5f));
        const float side = float(double(m_side) * double((L - R) * 0.5f));
        // Dry read before the write: in place keeps the dry signal.
        const float dl = in[0][k], dr = in[1][k];
        out[0][k] = (mid + side) * mix * gainL + dryMix * dl;
        out[1][k] = (mid - side) * mix * gainR + dryMix * dr;
    }
    // The level shown is that of the left output, after the mix.
    meter(out[0], n);
}

void FxReverbProRack::meter(const float* y, int n) {
    m_meter.push(y, n);
}

OV_REGISTER_FX(FxReverbProRack);
