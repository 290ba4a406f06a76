/*
 * Two mono-core reverbs run their echoes and late tank at half the host rate and blend the result
 * with a full-rate dry copy. In each, a chunk is copied as dry, low-passed, halved in rate, sent
 * through a short recirculating tap ring and, in parallel, a tank, then toned, summed, cut at both
 * ends, brought back to the host rate and mixed. Knob handlers set filters and gain targets; the
 * kernels glide the level, dry and wet gains towards those targets sample by sample. The second
 * reverb adds stereo sides, a pre-delay and a mid/side width stage, and can skip half its front
 * work when both inputs are equal.
 */
#include "dsp/effects/reverb/DnSampleReverbs.h"

#include "dsp/effects/reverb/ReverbUtil.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// ---- early ring ----
void DnEarlyRing::setup(int length, const int* taps) {
    // With every tap held in 1..m_length - 1, a single addition of the length in process() brings
    // any read index back into the ring, and no tap lands on the slot about to be written. The
    // ring is emptied afterwards because samples stored under the old length would sit at the
    // wrong distances.
    m_length = std::clamp(length, 2, kMax);
    for (int k = 0; k < kTaps; ++k) m_taps[k] = std::clamp(taps[k], 1, m_length - 1);
    clear();
}

void DnEarlyRing::clear() {
    std::fill(std::begin(m_ring), std::end(m_ring), 0.f);
    m_pos = 0;
}

// For each sample, the output is the weighted sum of the taps, and the ring stores the input plus
// 0.3 of that sum, so echoes recirculate. A null in1 means mono; otherwise the two inputs are
// averaged. Only the tap sum goes to early, without the direct input.
void DnEarlyRing::process(const float* in0, const float* in1, float* early, int n) {
    // Taps and length in locals: early could alias them otherwise.
    int p = m_pos;
    const int length = m_length;
    int taps[kTaps];
#pragma GCC unroll 8
    for (int k = 0; k < kTaps; ++k) taps[k] = m_taps[k];
    if (early == in0 || early == in1) {
        for (int j = 0; j < n; ++j) {
            float e = 0.f;
            for (int k = 0; k < kTaps; ++k) {
                int r = p - taps[k];
                if (r < 0) r += length;
                e += m_ring[r] * kWeights[k];
            }
            early[j] = e;
            const float x = in1 ? (in0[j] + in1[j]) * 0.5f : in0[j];
            m_ring[p] = reverb::flush(x + e * 0.3f);
            if (++p >= length) p = 0;
        }
        m_pos = p;
        return;
    }
    // Runs no longer than the shortest tap read only slots written before them, so a run's sums
    // go four samples at a time (each lane the tap order above), then its writes. A run ends
    // where the written slots or any tap's slots would wrap.
    constexpr int kRun = 24;
    // The tap loops unrolled: a short call runs one run, and pays them once.
    int shortest = kMax;
#pragma GCC unroll 8
    for (int k = 0; k < kTaps; ++k) shortest = std::min(shortest, taps[k]);
    // A run longer than the shortest tap would need samples that the same run has yet to write.
    // With taps 74, 258, 235, 71, 21 and 52 a run is at most 21 samples, not 24.
    const int most = std::min(kRun, shortest);
    using reverb::V4;
    const V4 half = {0.5f, 0.5f, 0.5f, 0.5f}, fb = {0.3f, 0.3f, 0.3f, 0.3f};
    for (int at = 0; at < n;) {
        int len = std::min({n - at, most, length - p});
        int start[kTaps];
#pragma GCC unroll 8
        for (int k = 0; k < kTaps; ++k) {
            int s = p - taps[k];
            if (s < 0) s += length;
            start[k] = s;
            // Every read span and the write span must stay contiguous. With length 300, p = 10 and
            // a tap of 21, the start is -11 + 300 = 289, so the run stops after 11 samples; the
            // next starts at p = 21, where that tap reads from slot 0. The length is at least 1,
            // because p and each start lie below the ring length, so the loop always advances.
            len = std::min(len, length - s);
        }
        alignas(16) float e[kRun];
        // The sums are rounded up to whole groups of four: a run of 21 fills e[0..23], and the
        // last three are ignored. This makes e need a size that is a multiple of four, and lets
        // loads reach up to three floats past the ring's length, which the storage has to allow.
        for (int j = 0; j < len; j += 4) {
            V4 acc = {0.f, 0.f, 0.f, 0.f};
#pragma GCC unroll 8
            for (int k = 0; k < kTaps; ++k) {
                const float w = kWeights[k];
                acc += reverb::load4(m_ring + start[k] + j) * V4{w, w, w, w};
            }
            reverb::store4(e + j, acc);
        }
        const float* x0 = in0 + at;
        const float* x1 = in1 ? in1 + at : nullptr;
        int j = 0;
        // Unlike the sums, the writes must stop exactly at len. The slots after it hold the oldest
        // samples, which the longer taps still have to read, so the remainder is written one by
        // one.
        for (; j + 4 <= len; j += 4) {
            const V4 x = x1 ? (reverb::load4(x0 + j) + reverb::load4(x1 + j)) * half : reverb::load4(x0 + j);
            reverb::store4(m_ring + p + j, reverb::flush4(x + reverb::load4(e + j) * fb));
        }
        for (; j < len; ++j) {
            const float x = x1 ? (x0[j] + x1[j]) * 0.5f : x0[j];
            m_ring[p + j] = reverb::flush(x + e[j] * 0.3f);
        }
        std::memcpy(early + at, e, sizeof(float) * size_t(len));
        at += len;
        p += len;
        if (p >= length) p = 0;
    }
    m_pos = p;
}

// ---- amp-designer reverb ----
const FxFreeverbDnSample::Type FxFreeverbDnSample::kTypeTable[kTypes] = {
    {L"Room Studio A", 0.35f, 0.65f, 0, 2400.f, 5000.f, 0, 0.999f, 0.5f, 0.7f, false, -12.95f, 2600.f, 2.f, -8.8f, 6000.f, 1.8f},
    {L"Room Studio B", 0.4f, 0.7f, 0, 1600.f, 7000.f, 0, 0.9f, 0.75f, 0.75f, false, -10.95f, 2600.f, 2.f, -8.8f, 6000.f, 1.8f},
    {L"Chamber", 0.75f, 0.85f, 0, 2000.f, 20000.f, 0, 0.899f, 0.899f, 0.7f, false, -6.2f, 1750.f, 2.f, -6.5f, 3000.f, 2.f},
    {L"Hall Natural", 0.82f, 0.96f, 0, 4000.f, 24000.f, 2, 0.699f, 0.999f, 0.75f, false, -13.2f, 2600.f, 1.f, -17.3f, 2600.f, 1.f},
    {L"Hall Medium", 0.75f, 0.9f, 0, 4000.f, 24000.f, 2, 0.699f, 0.999f, 0.7f, false, -13.2f, 2600.f, 1.f, -12.8f, 2600.f, 1.f},
    {L"Hall Ambient", 0.88f, 0.999f, 2, 6000.f, 24000.f, 0, 0.499f, 0.999f, 0.75f, false, -13.2f, 1424.f, 1.f, -15.3f, 2600.f, 1.f},
    {L"Plate Short", 0.6f, 0.8f, 0, 3000.f, 12000.f, 2, 0.499f, 0.999f, 0.75f, true, -14.9f, 1424.f, 2.f, -16.9f, 1424.f, 2.f},
    {L"Plate Rich", 0.7f, 0.9f, 0, 4000.f, 24000.f, 1, 0.499f, 1.25f, 0.85f, true, -14.9f, 1424.f, 2.f, -14.9f, 1424.f, 2.f},
    {L"Plate Long", 0.75f, 0.95f, 0, 8000.f, 24000.f, 1, 0.499f, 0.999f, 0.75f, true, -14.9f, 1424.f, 2.f, -14.9f, 1424.f, 2.f},
};

// Bends a knob position before it is used to interpolate between two ends of a type's range. Kinds
// 1 and 2 rise quickly at first: v = 0.5 gives about 0.90 and 0.70; any other kind is linear. The
// clamp matters at the top, where kind 2 yields about 1.0009 for v = 1 and would overshoot the
// range.
float FxFreeverbDnSample::taper(int kind, float v) {
    float t = v;
    if (kind == 1)
        t = 4.2198057f * v - 7.5541687f * v * v + 6.5048833f * v * v * v - 2.1706967f * v * v * v * v;
    else if (kind == 2)
        t = 2.1152706f * v - 1.8343599f * v * v + 0.9410628f * v * v * v - 0.2210745f * v * v * v * v;
    return std::clamp(t, 0.f, 1.f);
}

namespace {
std::wstring typeText(float v) { return FxFreeverbDnSample::kTypeTable[FxFreeverbDnSample::typeOf(v)].name; }
// Repeats the formula of the low-cut case in onParameter() without its factor of 2, so the two
// have to be changed together. The same holds for highCutText, which falls from 8000 Hz at v = 0
// to 1000 Hz at v = 1.
std::wstring lowCutText(float v) { return wstringWithFormat(L"%1.1fHz", double(v * 380.f + 20.f)); }
std::wstring highCutText(float v) { return wstringWithFormat(L"%1.1fHz", double((1.f - v) * 7000.f + 1000.f)); }

// The type comes first: loading it re-applies the damping and the room size.
const DSPLib::ParamSpec kDnParams[] = {
    DSPLib::knob(L"0", 0.8f, 1), DSPLib::knob(L"1", 0.3f, 1), DSPLib::knob(L"2", 0.5f, 1),
    DSPLib::knob(L"3", 0.5f, 1), DSPLib::knob(L"4", 0.f, 1, lowCutText), DSPLib::knob(L"5", 0.f, 1, highCutText),
    DSPLib::knob(L"6", 0.2f, 0, typeText),
};

// The host rate as 44100 Hz multiples, in single precision.
float rateScale(float rate) { return rate / 44100.f; }

// A glide v += (t - v) * 0.005 that its step leaves on the same bits stays there: the block
// runs with v fixed, without the recursion.
bool stuck(float v, float t) {
    // Comparing v with t would rarely succeed, since a float glide stalls short of its target:
    // approaching 1 from below, it stops about 0.000006 away, when the step is too small to change
    // v. The sign test separates -0 from +0, which compare equal but are different bits.
    const float s = v + (t - v) * 0.005f;
    return s == v && std::signbit(s) == std::signbit(v);
}
} // namespace

FxFreeverbDnSample::FxFreeverbDnSample() : ParamFx(kDnParams) {
    // These sizes bound a kernel call: full-rate buffers hold one chunk, half-rate ones what the
    // stream can deliver for it. They are allocated before anything can run, and the rate setup
    // precedes the knob defaults.
    for (auto* b : {&m_aa, &m_dry}) b->resizeTo(reverb::kChunk);
    for (auto* b : {&m_dn, &m_tankOut, &m_earlySum}) b->resizeTo(HalfRateStream::kMaxInternal);
    m_tank.setPseudoStereo(1.f);
    m_tank.setSampleRate(22050);
    onSampleRateChanged();
    applyDefaults();
}

void FxFreeverbDnSample::onParameter(int index, float v) {
    // The row is bound on entry, before case 6 can change m_type. That is why case 6 calls this
    // method again for the room size and damping instead of using t, which still refers to the
    // previous type.
    const Type& t = kTypeTable[m_type];
    switch (index) {
    case 0: m_levelTarget = v; break;
    case 1: {
        const float d = taper(t.dampTaper, v);
        // The frequency falls as the knob rises, from dampHi to dampLo. With ends of 5000 and 2400
        // and a linear taper, v = 0.3 gives 5000 - 2600 * 0.3 = 4220 Hz, or 5064 Hz when the host
        // rate is above 48000.
        float hz = t.dampHi - (t.dampHi - t.dampLo) * d;
        if (dspRate() > 48000.f) hz *= 1.2f;
        m_dampHz = hz;
        m_tank.setdampf0(hz);
        break;
    }
    case 2:
        // Both gains are 0 dB at v = 0.5. The kernel multiplies the finished sum by the dry gain,
        // so that gain also scales the wet part: at v = 1 the dry signal is at -3 dB and the wet
        // at +6 - 3 = +3 dB, while at v = 0 they are at +3 and -3 dB.
        m_dryTarget = float(std::pow(10.0, double(((1.f - v) * 6.f - 3.f) / 20.f)));
        m_wetTarget = float(std::pow(10.0, double((v * 12.f - 6.f) / 20.f)));
        break;
    case 3:
        m_room = t.roomLo + (t.roomHi - t.roomLo) * taper(t.roomTaper, v);
        m_tank.setroomsize(std::min(m_room, 0.999f));
        break;
    // The filter runs on the half-rate stream, so it is given twice the frequency shown to the
    // user: v = 0.5 reads 210.0Hz and sets 420.
    case 4: m_lowCut.setHP(0.f, (v * 380.f + 20.f) * 2.f, 0.7f); break;
    case 5: m_highCut.setLP(0.f, ((1.f - v) * 7000.f + 1000.f) * 2.f, 0.7f); break;
    case 6: {
        // m_type has to change before the nested calls, which read the new row through it. The
        // early and late levels switch at once, unlike the gains that glide towards a target.
        m_type = typeOf(v);
        const Type& n = kTypeTable[m_type];
        onParameter(3, param(3));
        m_lateLevel = n.late;
        m_earlyLevel = n.early;
        onParameter(1, param(1));
        m_tank.setwet(n.tankWet);
        if (n.lowShelf) {
            m_earlyTone.setLS(n.earlyDb, n.earlyHz * 2.f, n.earlyQ);
            m_tankTone.setLS(n.tankDb, n.tankHz * 2.f, n.tankQ);
        } else {
            m_earlyTone.setHS(n.earlyDb, n.earlyHz * 2.f, n.earlyQ);
            m_tankTone.setHS(n.tankDb, n.tankHz * 2.f, n.tankQ);
        }
        break;
    }
    default: break;
    }
}

void FxFreeverbDnSample::onSampleRateChanged() {
    const float a = rateScale(dspRate());
    int taps[DnEarlyRing::kTaps];
    for (int k = 0; k < DnEarlyRing::kTaps; ++k) taps[k] = int(a * float(DnEarlyRing::kBaseTaps[k]));
    // The ring runs at half the host rate, so length and taps grow with that rate to keep the echo
    // times. At 48000 Hz the length becomes int(326.5) = 326 samples at 24000 Hz, about 13.6 ms,
    // as 300 samples are at 22050 Hz.
    m_ring.setup(int(300.f * a), taps);
    m_dc.DCBlockSet(0.997f);
    m_dc.clearState();
    // Half the host rate, within the tank's range; at 32000 Hz the tank keeps its 22050 Hz lengths.
    m_tank.setSampleRate(std::clamp(int(dspRate()) / 2, DnSampleTankBase::kMinRate, DnSampleTankBase::kMaxRate));
    m_antiAlias.setLP(0.f, 11000.f * a, 0.7f);
    m_antiImage.setLP(0.f, 11000.f * a, 0.7f);
    reset();
}

void FxFreeverbDnSample::reset() {
    // Every signal state is cleared, so a power switch never brings back an old tail.
    m_ring.clear();
    m_tank.mute();
    m_stream.clear();
    // The gain glides and their targets are not part of this clearing: level, dry and wet carry on
    // from their current values.
    for (auto* f : {&m_tankTone, &m_earlyTone, &m_highCut, &m_lowCut, &m_antiAlias, &m_antiImage}) f->clearState();
    m_dc.clearState();
}

// Processes at most one chunk, the size of the work buffers. The input is copied to dry before out
// is written, so in and out may be the same buffer.
void FxFreeverbDnSample::kernel(const float* in, float* out, int n) {
    float* dry = m_dry.data;
    float* aa = m_aa.data;
    float* dn = m_dn.data;
    float* tk = m_tankOut.data;
    float* es = m_earlySum.data;
    std::memcpy(dry, in, sizeof(float) * size_t(n));
    m_antiAlias.process(dry, aa, n);
    const int h = m_stream.down(aa, n, dn);
    // A very short block may yield no half-rate sample. The half-rate stages are then skipped, but
    // the upsampling and the mix still run, because n output samples are due regardless.
    if (h > 0) {
        m_ring.process(dn, nullptr, es, h);
        m_earlyTone.process(es, es, h);
        // The tank takes a left and a right pointer, and here both sides share one buffer for
        // input and one for output, with a channel count of 1.
        float* tin[2] = {dn, dn};
        float* tout[2] = {tk, tk};
        m_tank.vDSP_process(tin, tout, 1, h);
        m_tankTone.process(tk, tk, h);
        if (stuck(m_level, m_levelTarget)) {
            const float level = m_level, early = m_earlyLevel, late = m_lateLevel;
            for (int j = 0; j < h; ++j) tk[j] = (early * es[j] + late * tk[j]) * level;
        } else {
            // The level moves once per half-rate sample, whereas the dry and wet gains below move
            // once per host sample. The same 0.005 step therefore takes twice as long here.
            for (int j = 0; j < h; ++j) {
                m_level += (m_levelTarget - m_level) * 0.005f;
                tk[j] = (m_earlyLevel * es[j] + m_lateLevel * tk[j]) * m_level;
            }
        }
        m_highCut.process(tk, tk, h);
        m_lowCut.process(tk, tk, h);
        m_dc.DCBlockProcess(tk, tk, h);
        reverb::flushBlock(tk, h);
    }
    m_stream.up(tk, out, n);
    m_antiImage.process(out, out, n);
    if (stuck(m_dryGain, m_dryTarget) && stuck(m_wetGain, m_wetTarget)) {
        const float d = m_dryGain, w = m_wetGain;
        for (int i = 0; i < n; ++i) out[i] = (w * out[i] + dry[i]) * d;
    } else {
        for (int i = 0; i < n; ++i) {
            m_dryGain += (m_dryTarget - m_dryGain) * 0.005f;
            m_wetGain += (m_wetTarget - m_wetGain) * 0.005f;
            out[i] = (m_wetGain * out[i] + dry[i]) * m_dryGain;
        }
    }
}

void FxFreeverbDnSample::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels <= 0) return;
        for (int pos = 0; pos < p.iSamples; pos += reverb::kChunk) {
            const int n = std::min(reverb::kChunk, p.iSamples - pos);
            kernel(p.ppIn[0] + pos, p.ppOut[0] + pos, n);
            // The effect is mono: only channel 0 is read, and its result is duplicated to channel
            // 1.
            if (p.iChannels > 1) std::memcpy(p.ppOut[1] + pos, p.ppOut[0] + pos, sizeof(float) * size_t(n));
        }
    });
}

// ---- HD cabinet room ----
namespace {
const DSPLib::ParamSpec kRoomParams[] = {
    DSPLib::knob(L"0", 0.5f), DSPLib::knob(L"1", 0.3f), DSPLib::knob(L"2", 0.5f), DSPLib::knob(L"3", 0.5f),
    DSPLib::knob(L"4", 0.f),  DSPLib::knob(L"5", 0.f),  DSPLib::knob(L"6", 0.7f), DSPLib::knob(L"7", 0.f),
};
// The knob covers 0 to 1000 samples at the host rate, limited below to 5 and above to the ring
// size. The upper limit keeps the kernel's read index valid after one wrap.
int preDelayOf(float v) { return std::clamp(int(v * 1000.f), 5, FxFreeverbRoomStereoDnSample::kPreDelayRing); }
} // namespace

FxFreeverbRoomStereoDnSample::FxFreeverbRoomStereoDnSample() : ParamFx(kRoomParams) {
    for (auto* b : {&m_aa[0], &m_aa[1], &m_dry[0], &m_dry[1], &m_spare}) b->resizeTo(reverb::kChunk);
    for (auto* b : {&m_dn[0], &m_dn[1], &m_tankOut[0], &m_tankOut[1], &m_earlySum})
        b->resizeTo(HalfRateStream::kMaxInternal);
    // The tank's wet level is fixed here; no knob case changes it.
    m_tank.setwet(0.33f);
    onSampleRateChanged();
    applyDefaults();
}

void FxFreeverbRoomStereoDnSample::onParameter(int index, float v) {
    switch (index) {
    case 0: m_levelTarget = v; break;
    case 1: m_tank.setdampf0(2433.f - (2433.f - 2433.f) * v); break;
    case 2:
        // As in the mono reverb, the dry gain also scales the wet part at the end, but over a
        // smaller range: dry runs from +2 to -2 dB and wet from -4 to +4 dB.
        m_dryTarget = float(std::pow(10.0, double(((1.f - v) * 4.f - 2.f) / 20.f)));
        m_wetTarget = float(std::pow(10.0, double((v * 8.f - 4.f) / 20.f)));
        break;
    case 3: m_tank.setroomsize_roomMic(std::min(0.999f * v, 0.999f)); break;
    case 4:
        for (auto& f : m_lowCut) f.setHP(0.f, internalHz(20.f + 380.f * v), 0.7f);
        break;
    case 5:
        for (auto& f : m_highCut) f.setLP(0.f, internalHz(1000.f + 7000.f * (1.f - v)), 0.7f);
        break;
    case 6:
        // Width raises the side and lowers the mid by equal decibels, with a trim against the
        // added level. At the default 0.7 the side is +8.4 dB (about 2.63), the mid -8.4 dB (0.38)
        // and the trim -2.52 dB (0.75); at 0 all three are 1.
        m_side = float(std::pow(10.0, double(12.f * v / 20.f)));
        m_mid = float(std::pow(10.0, double(-12.f * v / 20.f)));
        m_trim = float(std::pow(10.0, double(-3.6f * v / 20.f)));
        break;
    case 7: m_preDelay = preDelayOf(v); break;
    default: break;
    }
}

std::wstring FxFreeverbRoomStereoDnSample::paramText(int index, float v) const {
    switch (index) {
    case 0: return wstringWithFormat(L"RevbLv %1.2f", double(v));
    case 3: return wstringWithFormat(L"RoomSize %1.2f", double(v));
    // Cases 4 and 5 repeat the formulas of onParameter() without internalHz(), so a range change
    // has to be made in both places.
    case 4: return wstringWithFormat(L"%1.1fHz", double(20.f + 380.f * v));
    case 5: return wstringWithFormat(L"%1.1fHz", double(1000.f + 7000.f * (1.f - v)));
    case 7: return wstringWithFormat(L"predly %d samples", preDelayOf(v));
    default: return ParamFx::paramText(index, v);
    }
}

void FxFreeverbRoomStereoDnSample::onSampleRateChanged() {
    // These are fixed counts of half-rate samples, not scaled by the host rate as in the mono
    // reverb. The 258-sample tap lasts about 11.7 ms at a 44100 Hz host and 10.75 ms at 48000 Hz.
    const int taps[DnEarlyRing::kTaps] = {74, 258, 235, 71, 21, 52};
    m_ring.setup(300, taps);
    for (auto& d : m_dc) d.DCBlockSet(0.997f);
    m_tank.setSampleRate(int(kDesignRate) / 2);
    const float aaHz = 11000.f * dspRate() / kDesignRate;
    for (int c = 0; c < 2; ++c) {
        m_antiAlias[c].setLP(0.f, aaHz, 0.7f);
        m_antiImage[c].setLP(0.f, aaHz, 0.7f);
        m_tankTone[c].setLS(-1.f, internalHz(160.f), 4.f);
    }
    m_earlyTone.setHS(-6.2f, internalHz(1750.f), 2.f);
    reset();
}

void FxFreeverbRoomStereoDnSample::reset() {
    // Every signal state is cleared, so a power switch never brings back an old tail.
    m_ring.clear();
    // The ring positions are left alone: in a ring full of zeros every starting point is
    // equivalent.
    std::memset(m_preRing, 0, sizeof m_preRing);
    std::memset(m_widthRing, 0, sizeof m_widthRing);
    m_tank.mute();
    for (auto& s : m_stream) s.clear();
    // With both sides emptied the right front half equals the left again, so there is nothing to
    // copy over.
    m_rightBehind = false;
    m_earlyTone.clearState();
    for (int c = 0; c < 2; ++c) {
        for (auto* f : {&m_tankTone[c], &m_highCut[c], &m_lowCut[c], &m_antiAlias[c], &m_antiImage[c]}) f->clearState();
        m_dc[c].clearState();
    }
}

// The template argument affects only the stages up to the rate reduction and the choice of dry
// signal. The tank yields two different sides even from equal inputs, so everything after it runs
// for both, and outR must be writable for n samples in either case.
template <bool Same>
void FxFreeverbRoomStereoDnSample::kernel(const float* inL, const float* inR, float* outL, float* outR, int n) {
    // Same: both inputs hold the same samples, so the left front half (dry copy, anti-alias
    // filter, pre-delay row, half-rate stream) serves both sides and the right one stands still.
    const float* in[2] = {inL, inR};
    float* out[2] = {outL, outR};
    // The dry copies are taken before any output is written, which allows processing in place.
    for (int c = 0; c < (Same ? 1 : 2); ++c) {
        std::memcpy(m_dry[c].data, in[c], sizeof(float) * size_t(n));
        m_antiAlias[c].process(m_dry[c].data, m_aa[c].data, n);
    }
    float* aL = m_aa[0].data;
    float* aR = m_aa[1].data;
    int p = m_prePos;
    const int delay = m_preDelay;
    for (int i = 0; i < n; ++i) {
        m_preRing[0][p] = aL[i];
        if constexpr (!Same) m_preRing[1][p] = aR[i];
        if (++p >= kPreDelayRing) p = 0;
        // The position has already moved on, so a setting of 5 reads the sample stored four steps
        // before the current one. At a setting of kPreDelayRing the index wraps back to p itself,
        // the oldest slot and the next to be overwritten.
        int r = p - delay;
        if (r < 0) r += kPreDelayRing;
        aL[i] = m_preRing[0][r];
        if constexpr (!Same) aR[i] = m_preRing[1][r];
    }
    m_prePos = p;
    float* dnL = m_dn[0].data;
    float* dnR = Same ? dnL : m_dn[1].data;
    const int h = m_stream[0].down(aL, n, dnL);
    // The left stream's count h is used for both sides, so the two streams must be at the same
    // phase. catchUpRight() restores this after a stretch in which only the left one ran.
    if constexpr (!Same) m_stream[1].down(aR, n, dnR);
    float* es = m_earlySum.data;
    float* tL = m_tankOut[0].data;
    float* tR = m_tankOut[1].data;
    if (h > 0) {
        m_ring.process(dnL, dnR, es, h);
        m_earlyTone.process(es, es, h);
        float* tin[2] = {dnL, dnR};
        float* tout[2] = {tL, tR};
        m_tank.vDSP_process(tin, tout, 2, h);
        // The sides' filters run side by side (the same arithmetic per filter).
        FiltBiquad::processPair(m_tankTone[0], m_tankTone[1], tL, tL, tR, tR, h);
        // Glides and gains in locals: the buffers could alias the members otherwise, and each
        // sample would wait on a store and a reload.
        float level = m_level;
        // A single glide drives both sides, so the stereo balance does not shift while the level
        // moves. The vector loop, its remainder and the gliding loop all use the same mix of 0.5
        // early and 0.9 tank.
        const float levelTarget = m_levelTarget;
        if (stuck(level, levelTarget)) {
            using reverb::V4;
            const V4 g = {level, level, level, level}, a = {0.5f, 0.5f, 0.5f, 0.5f}, b = {0.9f, 0.9f, 0.9f, 0.9f};
            int j = 0;
            for (; j + 4 <= h; j += 4) {
                const V4 e = a * reverb::load4(es + j);
                reverb::store4(tL + j, (e + b * reverb::load4(tL + j)) * g);
                reverb::store4(tR + j, (e + b * reverb::load4(tR + j)) * g);
            }
            for (; j < h; ++j) {
                tL[j] = (0.5f * es[j] + 0.9f * tL[j]) * level;
                tR[j] = (0.5f * es[j] + 0.9f * tR[j]) * level;
            }
        } else {
            for (int j = 0; j < h; ++j) {
                level += (levelTarget - level) * 0.005f;
                tL[j] = (0.5f * es[j] + 0.9f * tL[j]) * level;
                tR[j] = (0.5f * es[j] + 0.9f * tR[j]) * level;
            }
        }
        m_level = level;
        FiltBiquad* const cutL[2] = {&m_highCut[0], &m_lowCut[0]};
        FiltBiquad* const cutR[2] = {&m_highCut[1], &m_lowCut[1]};
        FiltBiquad::processCascadePair(cutL, cutR, 2, tL, tL, tR, tR, h);
        for (int c = 0; c < 2; ++c) {
            float* t = m_tankOut[c].data;
            m_dc[c].DCBlockProcess(t, t, h);
            reverb::flushBlock(t, h);
        }
    }
    for (int c = 0; c < 2; ++c) m_stream[c].up(m_tankOut[c].data, out[c], n);
    FiltBiquad::processPair(m_antiImage[0], m_antiImage[1], outL, outL, outR, outR, n);
    int w = m_widthPos;
    const float midGain = m_mid, sideGain = m_side, trim = m_trim;
    for (int i = 0; i < n; ++i) {
        const float L = outL[i];
        m_widthRing[w] = outR[i];
        // The right side is delayed by kWidthDelay samples before the mid/side step. The write
        // comes first and w has not advanced yet, so the distance is exact.
        int r = w - kWidthDelay;
        if (r < 0) r += kWidthRing;
        const float R = m_widthRing[r];
        if (++w >= kWidthRing) w = 0;
        // With the width knob at 1, L = 1 and R = 0, mid is 0.5 * 0.251 = 0.126 and side 0.5 *
        // 3.981 = 1.991. After the trim of 0.661 the outputs are about 1.40 and -1.23, so strong
        // width puts inverted signal on the opposite side.
        const float mid = (L + R) * 0.5f * midGain;
        const float side = (L - R) * 0.5f * sideGain;
        outL[i] = (mid + side) * trim;
        outR[i] = (mid - side) * trim;
    }
    m_widthPos = w;
    const float* dL = m_dry[0].data;
    const float* dR = Same ? dL : m_dry[1].data;
    float dry = m_dryGain, wet = m_wetGain;
    const float dryTarget = m_dryTarget, wetTarget = m_wetTarget;
    // The fast path needs both glides at rest; if either still moves, both are stepped per sample.
    // Both paths compute the same mix.
    if (stuck(dry, dryTarget) && stuck(wet, wetTarget)) {
        using reverb::V4;
        const V4 d = {dry, dry, dry, dry}, w = {wet, wet, wet, wet};
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            reverb::store4(outL + i, (w * reverb::load4(outL + i) + reverb::load4(dL + i)) * d);
            reverb::store4(outR + i, (w * reverb::load4(outR + i) + reverb::load4(dR + i)) * d);
        }
        for (; i < n; ++i) {
            outL[i] = (wet * outL[i] + dL[i]) * dry;
            outR[i] = (wet * outR[i] + dR[i]) * dry;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            dry += (dryTarget - dry) * 0.005f;
            wet += (wetTarget - wet) * 0.005f;
            outL[i] = (wet * outL[i] + dL[i]) * dry;
            outR[i] = (wet * outR[i] + dR[i]) * dry;
        }
    }
    m_dryGain = dry;
    m_wetGain = wet;
}

void FxFreeverbRoomStereoDnSample::catchUpRight() {
    // The right front half takes the left one's state, which equal inputs would have given it.
    if (!m_rightBehind) return;
    m_rightBehind = false;
    m_antiAlias[1] = m_antiAlias[0];
    // Both rows share m_prePos, so the left row can be copied as it stands without realigning. The
    // dry and half-rate buffers need no copy, since each kernel call refills them before use.
    std::memcpy(m_preRing[1], m_preRing[0], sizeof m_preRing[0]);
    m_stream[1].followDown(m_stream[0]);
}

void FxFreeverbRoomStereoDnSample::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels <= 0) return;
        const bool two = p.iChannels > 1;
        // The catch-up has to come before the first two-input chunk, or the right side would
        // continue from the state it had when it was last run. A mono block only marks the right
        // side as behind, which puts off the copying until it is needed.
        if (two) catchUpRight();
        else m_rightBehind = true;
        for (int pos = 0; pos < p.iSamples; pos += reverb::kChunk) {
            const int n = std::min(reverb::kChunk, p.iSamples - pos);
            // One channel: the room hears it on both sides and its right output is dropped.
            const float* inL = p.ppIn[0] + pos;
            if (two)
                kernel<false>(inL, p.ppIn[1] + pos, p.ppOut[0] + pos, p.ppOut[1] + pos, n);
            else
                kernel<true>(inL, inL, p.ppOut[0] + pos, m_spare.data, n);
        }
    });
}

// The caller must guarantee that channels 0 and 1 carry the same samples, because channel 1's
// input is never read on the two-channel path. Unlike the mono case in process(), the right output
// is kept.
void FxFreeverbRoomStereoDnSample::processEqualInputs(const ProcessParam& p) {
    if (p.iChannels < 2) {
        process(p);
        return;
    }
    processWithFade(p, [&] {
        // kernel<true> leaves the right front half standing still, so the next process() call with
        // two channels has to bring it up to date.
        m_rightBehind = true;
        for (int pos = 0; pos < p.iSamples; pos += reverb::kChunk) {
            const int n = std::min(reverb::kChunk, p.iSamples - pos);
            kernel<true>(p.ppIn[0] + pos, p.ppIn[0] + pos, p.ppOut[0] + pos, p.ppOut[1] + pos, n);
        }
    });
}

OV_REGISTER_FX(FxFreeverbDnSample);
