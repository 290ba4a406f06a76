/*
 * Adds reverb to one or two channels. Each block feeds a ring that makes one early signal shared
 * by both channels, and a tank that makes the late part per channel. The late part is shelved,
 * summed with the early signal, scaled by the mix, low-passed and DC-blocked, and the dry input is
 * added last at full level. A room row sets gains, shelves, damping and the size range that the
 * decay knob works in.
 */
#include "dsp/effects/pedal/ReverbCore.h"

#include "dsp/framework/LibCommon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
struct Room {
    int type;
    float roomMin, roomMax, early, reverb, damp, wet;
    float earlyDb, earlyHz, earlySlope;
    float revDb, revHz, revSlope;
};
// loadRoom() finds a row by its type, while roomItem() returns its position, so rows, values and
// labels must stay in the same order.
constexpr Room kRooms[] = {
    {3, 0.82f, 0.96f, 0.499f, 0.999f, 0.07f, 0.7f, -12.5f, 1424.f, 2.f, -1.5f, 6000.f, 2.f},
    {4, 0.82f, 0.96f, 0.699f, 0.999f, 0.08f, 0.32f, -12.5f, 1424.f, 1.f, -12.f, 1800.f, 1.f},
    {6, 0.75f, 0.85f, 0.899f, 0.899f, 0.5f, 0.7f, -6.f, 1750.f, 2.f, -6.f, 3000.f, 2.f},
    {7, 0.4f, 0.8f, 0.999f, 0.7f, 0.8f, 0.7f, -12.5f, 1500.f, 2.f, -6.f, 4500.f, 2.f},
};
constexpr float kRoomValues[] = {0.3f, 0.4f, 0.6f, 0.7f};
constexpr const wchar_t* kRoomLabels[] = {L"3", L"4", L"6", L"7"};
int roomItem(float v) {
    // Truncates, so each code has to reach its whole number: 0.7f is slightly below 0.7, but 10.f
    // * 0.7f rounds to 7 in single precision.
    const int t = int(10.f * v);
    return t <= 3 ? 0 : (t == 4 ? 1 : (t <= 6 ? 2 : 3));
}
// The room comes after the others, so its voicing sets the room size from the stored decay.
const DSPLib::ParamSpec kKnobs[ReverbCore::kNumParams] = {
    DSPLib::knob(L"Mix", 0.5f), DSPLib::knob(L"Tone", 0.5f), DSPLib::knob(L"Decay", 0.5f),
    DSPLib::choice(L"Room", 0.6f, kRoomValues, kRoomLabels, 1, nullptr, roomItem),
};
} // namespace

ReverbCore::ReverbCore() : ParamFx(kKnobs) {
    m_early.resizeTo(DSPLib::kMaxBlockSize);
    for (auto& d : m_dry) d.resizeTo(DSPLib::kMaxBlockSize);
    for (auto& d : m_dc) d.DCBlockSet(0.98f);
    m_ring.clear();
    m_tank.setSampleRate(44100);
    for (auto& t : m_tone) t.setLP(0.f, m_fToneHz, 0.7f);
    // Gives the tank a valid size range before applyDefaults() sets the decay, which comes ahead
    // of the room.
    loadRoom(6);
    applyDefaults();
}

void ReverbCore::loadRoom(int t) {
    // A type without a row falls through the loop and leaves the current room unchanged.
    for (const Room& r : kRooms) {
        if (r.type != t) continue;
        m_iType = t;
        m_fRoomMin = r.roomMin;
        m_fRoomMax = r.roomMax;
        m_fEarlyGain = r.early;
        m_fRevGain = r.reverb;
        m_tank.setdamp(r.damp);
        m_tank.setwet(r.wet);
        m_earlyShelf.setHS(r.earlyDb, r.earlyHz, r.earlySlope);
        for (auto& s : m_revShelf) s.setHS(r.revDb, r.revHz, r.revSlope);
        m_tank.setroomsize(roomSize());
        return;
    }
}

void ReverbCore::onParameter(int index, float x) {
    switch (index) {
    case 0: m_fMixTarget = x; break;
    case 1:
        // Covers 500 to 8000 Hz; the default of 0.5 gives 4250 Hz.
        m_fToneHz = 7500.f * x + 500.f;
        for (auto& t : m_tone) t.setLP(0.f, m_fToneHz, 0.7f);
        break;
    case 2:
        m_fDecay = x;
        m_tank.setroomsize(roomSize());
        break;
    case 3: loadRoom(int(10.f * x)); break;
    default: break;
    }
}

void ReverbCore::setSampleRate(float rate) {
    ParamFx::setSampleRate(rate);
    for (auto& d : m_dc) d.DCBlockSet(0.98f);
    m_ring.clear();
    m_tank.setSampleRate(int(rate));
    // Comes last so that the tone and shelf filters are designed again and the tank gets its
    // settings after its rate has changed.
    applyAll();
}

void ReverbCore::reset() {
    m_ring.clear();
    m_tank.mute();
    for (auto& f : m_revShelf) f.clearState();
    for (auto& f : m_tone) f.clearState();
    // The paired filter runs keep their history in these memories, so they are cleared along with
    // the filters' own state.
    for (auto& m : m_shelfMemory) m.clear();
    for (auto& m : m_toneMemory) m.clear();
    m_earlyShelf.clearState();
    for (auto& d : m_dc) d.clearState();
    // Skips the glide, so the first block already plays at the set mix.
    m_fMix = m_fMixTarget;
}

void ReverbCore::block(float** in, float** out, int n, int C) {
    // The tank writes to out, which may be the same buffer as in, so the dry copy and the ring's
    // read must both come before it.
    std::memcpy(m_dry[0].data, in[0], sizeof(float) * size_t(n));
    if (C == 2) std::memcpy(m_dry[1].data, in[1], sizeof(float) * size_t(n));
    float* e = m_early.data;
    m_ring.process(in[0], C == 2 ? in[1] : nullptr, e, n);
    m_earlyShelf.process(e, e, n);
    m_tank.vDSP_process(in, out, C, n);
    // Each channel's shelf, mix and tone; the filters of both channels run together, which
    // leaves every channel's arithmetic as it was.
    auto filters = [&](FiltBiquad* f, BiquadLanes::Memory* m) {
        FiltBiquad* const fa[1] = {&f[0]};
        BiquadLanes::Memory* const ma[1] = {&m[0]};
        if (C == 2) {
            FiltBiquad* const fb[1] = {&f[1]};
            BiquadLanes::Memory* const mb[1] = {&m[1]};
            BiquadLanes::run2<1>(fa, ma, fb, mb, out[0], out[1], n);
        } else {
            BiquadLanes::run<1>(fa, ma, out[0], out[0], n);
        }
    };
    filters(m_revShelf, m_shelfMemory);
    float mix = m_fMix;
    for (int c = 0; c < C; ++c) {
        // Each channel restarts from the same value, so both follow an identical ramp; m_fMix is
        // updated only after the last one.
        mix = m_fMix;
        float* y = out[c];
        for (int k = 0; k < n; ++k) {
            // Closes 0.5% of the gap per sample: a step from 0 to 1 reaches about 0.27 after 64
            // samples.
            mix += (m_fMixTarget - mix) * 0.005f;
            y[k] = (m_fRevGain * y[k] + m_fEarlyGain * e[k]) * mix;
        }
    }
    filters(m_tone, m_toneMemory);
    for (int c = 0; c < C; ++c) {
        float* y = out[c];
        m_dc[c].DCBlockProcess(y, y, n);
        const float* d = m_dry[c].data;
        // Wet values below 1e-25 become 0. The dry signal joins after the tone filter and DC
        // blocker, so neither colours it, and a mix of 0 leaves it alone.
        for (int k = 0; k < n; ++k) y[k] = (std::fabs(y[k]) < 1e-25f ? 0.f : y[k]) + d[k];
    }
    // The glide only approaches its target, so the last tiny remainder is dropped here.
    m_fMix = std::fabs(mix - m_fMixTarget) < 1e-7f ? m_fMixTarget : mix;
}

void ReverbCore::process(float** in, float** out, int frames, int C) {
    if (frames <= 0 || !in || !out) return;
    // Other channel counts pass through without reverb; memmove copes with overlapping buffers.
    if (C != 1 && C != 2) {
        for (int c = 0; c < C; ++c)
            if (in[c] && out[c] && in[c] != out[c]) std::memmove(out[c], in[c], sizeof(float) * size_t(frames));
        return;
    }
    // The dry and early buffers hold kMaxBlockSize samples, which limits each pass.
    for (int pos = 0; pos < frames; pos += DSPLib::kMaxBlockSize) {
        const int n = std::min(DSPLib::kMaxBlockSize, frames - pos);
        float* i2[2] = {in[0] + pos, C == 2 ? in[1] + pos : nullptr};
        float* o2[2] = {out[0] + pos, C == 2 ? out[1] + pos : nullptr};
        block(i2, o2, n, C);
    }
}
