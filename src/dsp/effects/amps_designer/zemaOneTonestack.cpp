#include "dsp/effects/amps_designer/zemaOneTonestack.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <span>

#include "dsp/effects/amps_designer/zemaOneTonestackData.h"
#include "dsp/framework/FxRegistry.h"

using namespace ZemaOneTone;

namespace {
constexpr float kModelValues[] = {0.f, 0.001f, 0.002f, 0.003f, 0.004f};
constexpr const wchar_t* kModelNames[] = {L"JC120", L"DC30", L"BB1962", L"JCM800", L"VH4"};

// A model from its knob: round(1000 x), at most 4; values from 0.0035 up play the last model.
int modelFor(float k) { return std::clamp(int(std::lround(double(k) * 1000.0)), 0, 4); }

DSPLib::ParamSpec modelSpec() {
    DSPLib::ParamSpec s = DSPLib::choice(Designer::kIndexNames[0], 0.f, kModelValues, kModelNames);
    s.decode = modelFor;
    return s;
}
std::wstring bassText(float v) { return wstringWithFormat(L"Bass %1.1f", 10.0 * v); }
std::wstring midText(float v) { return wstringWithFormat(L"Mid %1.1f", 10.0 * v); }
std::wstring trebleText(float v) { return wstringWithFormat(L"Treble %1.1f", 10.0 * v); }
std::wstring toneText(float v) { return wstringWithFormat(L"Tone %1.1f", 10.0 * v); }
const std::array<DSPLib::ParamSpec, 5> kTable = {modelSpec(), DSPLib::knob(L"1", 0.5f, 0, bassText),
                                                 DSPLib::knob(L"2", 0.5f, 0, midText),
                                                 DSPLib::knob(L"3", 0.5f, 0, trebleText),
                                                 DSPLib::knob(L"4", 0.5f, 0, toneText)};

float at(const Curve& bp, const Curve& c, float x) {
    return c.n <= 1 ? c.v[0] : Designer::breakpointValue(x, bp.v, c.v, std::min(bp.n, c.n));
}

std::span<const Row> rowsOf(int model) {
    switch (model) {
    case 0: return kJC120;
    case 2: return kBB1962;
    case 3: return kJCM800;
    case 4: return kVH4;
    default: return {};
    }
}
const Curve& breakpointsOf(int model) { return model == 3 ? kSeven3 : kFive; }

// out = g1 x + g2 y, four at a time: each lane the scalar products and sum, so any width gives
// the same bits (GCC -O2 left this loop scalar).
void blendMids(float g1, const float* x, float g2, const float* y, float* out, int n) {
    const __m128 v1 = _mm_set1_ps(g1), v2 = _mm_set1_ps(g2);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_mul_ps(v1, _mm_loadu_ps(x + i)), _mm_mul_ps(v2, _mm_loadu_ps(y + i))));
    for (; i < n; ++i) out[i] = g1 * x[i] + g2 * y[i];
}

struct Base {
    int type;
    float gain, hz, q;
};
} // namespace

zemaOneTonestack::zemaOneTonestack() : ParamFx(kTable) {
    for (auto* b : {&m_work, &m_mid2}) b->assign(size_t(DSPLib::kMaxBlockSize), 0.f);
    applyDefaults();
}

void zemaOneTonestack::setToneStackModel(int model) {
    model = std::clamp(model, 0, kNumModels - 1);
    // Another stack starts from silence: the filters' memory of the last one, run through the new
    // designs (some low and steep), rang out some 40 dB over the signal.
    if (model != m_model) reset();
    m_model = model;
    m_topology = m_model == 1 ? 1 : 0;
    m_baseline.flat();
    for (auto& s : m_section) s.flat();
    m_lastBass = m_lastMid = m_lastTreble = -1.f;
    initBaseline();
    updateToneStackDiff();
}

void zemaOneTonestack::initBaseline() {
    static constexpr Base kBase[5][5] = {
        {{LS, 7, 120, 3}, {HS, -7, 280, 3.5f}, {HS, 15, 1150, 3}, {PK, -0.6f, 570, 1.5f}, {-1, 0, 0, 0}},
        {{PK, 0, 60, 1.8f}, {LS, 4, 270, 4}, {HS, -7.5f, 570, 3.8f}, {HS, 14, 1300, 3.2f}, {-1, 0, 0, 0}},
        {{LS, 7, 205, 2.8f}, {LS, -3, 26, 4}, {PK, -3.7f, 805, 0.55f}, {HS, 2.5f, 3000, 2.6f}, {LS, -16, 28, 4}},
        {{LS, 4, 245, 2.4f}, {PK, -3.5f, 605, 0.55f}, {HS, 2, 1700, 2.4f}, {-1, 0, 0, 0}, {-1, 0, 0, 0}},
        {{LS, -7, 30, 3}, {LS, 4.7f, 205, 2.8f}, {PK, -3.05f, 585, 0.7f}, {HS, 2.95f, 1500, 2.8f}, {HS, -7, 11600, 1.8f}},
    };
    if (m_model == 3) m_baseline.setHPF(30.f, true);
    for (int k = 0; k < 5; ++k) {
        const Base& b = kBase[m_model][k];
        if (b.type >= 0) m_baseline.setSlot(k, b.gain, b.hz, b.q, b.type, true);
    }
}

void zemaOneTonestack::setToneStackBMT() {
    if (m_topology != 0) return;
    const Curve& bps = breakpointsOf(m_model);
    const bool changed[4] = {m_bass != m_lastBass, m_mid != m_lastMid, m_mid != m_lastMid, m_treble != m_lastTreble};
    const float knob[4] = {m_bass, m_mid, m_mid, m_treble};
    for (const Row& r : rowsOf(m_model)) {
        if (!changed[r.section]) continue;
        const Curve& bp = r.bp.n ? r.bp : bps;
        const float x = knob[r.section];
        Designer::SlotBank& s = m_section[r.section];
        if (r.slot < 0)
            s.gain = std::pow(10.f, at(bp, r.gain, x) / 20.f);
        else
            s.setSlot(r.slot, at(bp, r.gain, x), at(bp, r.freq, x), at(bp, r.q, x), r.type, true);
    }
    m_mid2Gain = std::max(0.f, 2.f * (m_treble - 0.5f));
    m_mid1Gain = 1.f - m_mid2Gain;
    m_lastBass = m_bass;
    m_lastMid = m_mid;
    m_lastTreble = m_treble;
}

void zemaOneTonestack::setToneStackBT() {
    if (m_model != 1) return;
    const float b = m_bass, t = m_treble;
    auto q3 = [&](const AnchorRow (&rows)[3][3], int slot, auto field) {
        const float m = at(kBT, field(rows[1][slot]), t);
        if (b <= 0.5f) {
            const float w = 2.f * (0.5f - b);
            return w * at(kBT, field(rows[0][slot]), t) + (1.f - w) * m;
        }
        const float w = 2.f * (b - 0.5f);
        return w * at(kBT, field(rows[2][slot]), t) + (1.f - w) * m;
    };
    const auto g = [](const AnchorRow& r) -> const Curve& { return r.gain; };
    const auto f = [](const AnchorRow& r) -> const Curve& { return r.freq; };
    const auto q = [](const AnchorRow& r) -> const Curve& { return r.q; };
    Designer::SlotBank& treble = m_section[kTreble];
    for (int s = 0; s < 3; ++s)
        treble.setSlot(s, q3(kTrebleAnchors, s, g), q3(kTrebleAnchors, s, f), q3(kTrebleAnchors, s, q),
                       kTrebleAnchors[0][s].type, true);
    treble.setSlot(3, t > 0.5f ? 14.f * (t - 0.5f) : 0.f, 600.f, 4.f, LS, true);
    const float c = t > 0.5f ? 2.f * (t - 0.5f) : 0.f;
    Designer::SlotBank& bass = m_section[kBass];
    for (int s = 0; s < 3; ++s) {
        const AnchorRow& lo = kBassAnchors[0][s];
        const AnchorRow& hi = kBassAnchors[1][s];
        auto p = [&](const Curve& a, const Curve& z) { return (1.f - c) * at(kBT, a, b) + c * at(kBT, z, b); };
        bass.setSlot(s, p(lo.gain, hi.gain), p(lo.freq, hi.freq), p(lo.q, hi.q), lo.type, true);
    }
    bass.gain = 1.f;
    treble.gain = 1.f;
}

void zemaOneTonestack::updateToneStackDiff() {
    m_topology == 1 ? setToneStackBT() : setToneStackBMT();
    // Every bank setting ends here, so the joint pass's shape test is done once a change.
    Designer::SlotBank* const side[5] = {&m_baseline, &m_section[kBass], &m_section[kTreble], &m_section[kMid1],
                                         &m_section[kMid2]};
    m_splitShape = m_topology == 0 && Designer::SlotBank::splitShape(side);
}

void zemaOneTonestack::onParameter(int index, float k) {
    switch (index) {
    case 0: setToneStackModel(modelFor(k)); break;
    case 1: m_bass = k; updateToneStackDiff(); break;
    case 2: m_mid = k; updateToneStackDiff(); break;
    case 3: m_treble = k; updateToneStackDiff(); break;
    case 4: m_tone = k; updateToneStackDiff(); break;
    default: break;
    }
}

std::wstring zemaOneTonestack::paramText(int index, float k) const {
    if (index == 0) return kModelNames[modelFor(k)];
    return ParamFx::paramText(index, k);
}

bool zemaOneTonestack::getBinaryData(int id, void* buffer, int size) {
    if (id != 0 || !buffer || size < 4) return false;
    const int32_t topology = m_topology;
    std::memcpy(buffer, &topology, 4);
    return true;
}

void zemaOneTonestack::reset() {
    m_baseline.clearState();
    for (auto& s : m_section) s.clearState();
}

void zemaOneTonestack::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] {
        for (int pos = 0; pos < frames; pos += DSPLib::kMaxBlockSize) {
            const int m = std::min(frames - pos, DSPLib::kMaxBlockSize);
            kernel(in[0] + pos, out[0] + pos, m);
        }
    });
}

void zemaOneTonestack::kernel(const float* in, float* out, int n) {
    if (n <= 0) return;
    float* w = m_work.data();
    std::copy(in, in + n, w);
    m_baseline.process(w, n);
    m_section[kBass].process(w, n, false, true);
    m_section[kTreble].process(w, n, false, true);
    if (m_topology == 1) {
        std::copy(w, w + n, out);
        return;
    }
    // Mid 1 in place on the work buffer, mid 2 on a copy; the two share one chain of steps.
    float* b = m_mid2.data();
    std::copy(w, w + n, b);
    Designer::SlotBank::processPair(m_section[kMid1], w, m_section[kMid2], b, n, false, true);
    blendMids(m_mid1Gain, w, m_mid2Gain, b, out, n);
}

bool zemaOneTonestack::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& o = static_cast<zemaOneTonestack&>(twin);
    if (m_topology != o.m_topology) return false;
    return Designer::twinBlocks(mine, theirs, [&](const float* inA, float* outA, const float* inB, float* outB, int m) {
        kernelPair(*this, inA, outA, o, inB, outB, m);
    });
}

void zemaOneTonestack::kernelPair(zemaOneTonestack& a, const float* ina, float* outa, zemaOneTonestack& b,
                                  const float* inb, float* outb, int n) {
    using Designer::SlotBank;
    float* wa = a.m_work.data();
    float* wb = b.m_work.data();
    if (a.m_splitShape && b.m_splitShape) {
        std::copy(ina, ina + n, wa);
        std::copy(inb, inb + n, wb);
        // The whole chain as two fronts where the banks' lengths fit them.
        SlotBank* const banks[10] = {&a.m_baseline,      &a.m_section[kBass], &a.m_section[kTreble],
                                     &a.m_section[kMid1], &a.m_section[kMid2], &b.m_baseline,
                                     &b.m_section[kBass], &b.m_section[kTreble], &b.m_section[kMid1],
                                     &b.m_section[kMid2]};
        float* const x[4] = {wa, a.m_mid2.data(), wb, b.m_mid2.data()};
        if (SlotBank::processSplitShaped(banks, x, n)) {
            blendMids(a.m_mid1Gain, wa, a.m_mid2Gain, x[1], outa, n);
            blendMids(b.m_mid1Gain, wb, b.m_mid2Gain, x[3], outb, n);
            return;
        }
    }
    SlotBank::processChainPair(a.m_baseline, a.m_section[kBass], wa, b.m_baseline, b.m_section[kBass], wb, n, true, ina,
                               inb);
    SlotBank::processPair(a.m_section[kTreble], wa, b.m_section[kTreble], wb, n, false, true);
    if (a.m_topology == 1) {
        std::copy(wa, wa + n, outa);
        std::copy(wb, wb + n, outb);
        return;
    }
    // Mid 1 in place on the work buffers, mid 2 into its own.
    float* a2 = a.m_mid2.data();
    float* b2 = b.m_mid2.data();
    SlotBank::processFork(a.m_section[kMid1], wa, b.m_section[kMid1], wb, a.m_section[kMid2], a2, b.m_section[kMid2], b2,
                          n, false, true);
    blendMids(a.m_mid1Gain, wa, a.m_mid2Gain, a2, outa, n);
    blendMids(b.m_mid1Gain, wb, b.m_mid2Gain, b2, outb, n);
}

OV_REGISTER_FX(zemaOneTonestack);
