/*
 * Plays a mono input through one or two cabinet and microphone chains, then blends them with
 * gliding gains into a metered master. The shared base owns gains, mutes, microphone positions,
 * mixing and meters, while the two effects at the end supply the cabinet stage: one feeds both
 * microphones from a single core, the other runs a core per microphone. Knob values arrive through
 * onParameter, which sets targets, and the audio path then goes cabinets, microphones, mix for
 * each block. Two instances can also run jointly through processTwin, which follows the same steps
 * in the same order. The flag m_mic2On decides throughout whether the second chain is computed at
 * all.
 */
#include "dsp/effects/amps_designer/zemaAmp2Cab.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "dsp/effects/amps_designer/DesignerMeterLanes.h"
#include "dsp/framework/FxRegistry.h"

namespace {
// Each char becomes one wchar_t with no decoding, so only plain ASCII names come through
// unchanged.
std::wstring widen(const char* s) { return std::wstring(s, s + std::strlen(s)); }

// Position i holds (i + first) / 1000: with first = 1, position 0 is 0.001 and position 50 is
// 0.051.
template <size_t N>
constexpr std::array<float, N> items(int first) {
    std::array<float, N> v{};
    for (size_t i = 0; i < N; ++i) v[i] = float(double(int(i) + first) / 1000.0);
    return v;
}
// Cabinet lists: position 0 ("Bypass") is not offered, a value of 0 takes the first cabinet.
constexpr auto kCab2Values = items<51>(1);
constexpr auto kCelestionValues = items<45>(1);
constexpr float kMicValues[] = {0.f, 0.001f, 0.002f, 0.003f, 0.004f};
constexpr float kOffOn[] = {0.f, 1.f};
// Rows follow muteSlot's numbering and the column is 1 when the knob is above 0.5.
const wchar_t* const kMuteText[3][2] = {{L"Unmute (Master)", L"Mute (Master)"},
                                        {L"Unmute (Mic1)", L"Mute (Mic1)"},
                                        {L"Unmute (Mic2)", L"Mute (Mic2)"}};
const wchar_t* const kLevelName[3] = {L"Master", L"Mic1", L"Mic2"};
// Gain slots run master 0, microphone 1, microphone 2, with -1 for a knob that is no level. The
// meters are ordered differently: microphone 1, microphone 2, master.
int levelSlot(int index) { return index == 2 ? 0 : (index == 5 ? 1 : (index == 11 ? 2 : -1)); }
int muteSlot(int index) { return index == 3 ? 0 : (index == 6 ? 1 : (index == 12 ? 2 : -1)); }

template <size_t N>
std::array<DSPLib::ParamSpec, 16> table(const std::array<float, N>& cabs, const float (&defaults)[16]) {
    std::array<DSPLib::ParamSpec, 16> t{};
    // Every entry starts as a plain knob; the lines below replace the switch-like ones, so they
    // have to come after this loop.
    for (int i = 0; i < 16; ++i) t[size_t(i)] = Designer::knob(i, defaults[i]);
    t[0] = DSPLib::choice(Designer::kIndexNames[0], defaults[0], cabs);
    for (int i : {1, 3, 6, 12}) t[size_t(i)] = DSPLib::choice(Designer::kIndexNames[i], defaults[i], kOffOn);
    for (int i : {4, 10}) t[size_t(i)] = DSPLib::choice(Designer::kIndexNames[i], defaults[i], kMicValues);
    return t;
}
const float kCab2Defaults[16] = {0.001f, 0, 0.75f, 0, 0.001f, 0.75f, 0, 0.2f, 0.5f, 0.1f, 0, 0.75f, 0, 0.8f, 0.5f, 0.1f};
// The second microphone starts selected (index 10) but muted (index 12), whereas the table above
// starts with it switched off.
const float kCelestionDefaults[16] = {0.01f, 0,    0.75f, 0,    0.001f, 0.75f, 0,    0.2f,
                                      0.5f,  0.1f, 0.001f, 0.75f, 1.f,  0.8f,  0.5f, 0.1f};
const auto kCab2Table = table(kCab2Values, kCab2Defaults);
const auto kCelestionTable = table(kCelestionValues, kCelestionDefaults);

struct CabRow {
    int set, index;
};
// Indexed by list position plus one, so the first offered cabinet is row 1, {0, 33}, and row 0 is
// never picked. Reordering rows changes which cabinet a stored knob value selects.
constexpr CabRow kCab2List[52] = {
    {0, 0},  {0, 33}, {0, 27}, {0, 38}, {0, 23}, {0, 30}, {0, 18}, {0, 15}, {0, 34}, {0, 25}, {0, 9},
    {0, 6},  {0, 39}, {0, 12}, {0, 32}, {1, 0},  {1, 1},  {1, 2},  {1, 3},  {1, 4},  {1, 5},  {0, 46},
    {0, 40}, {0, 47}, {0, 42}, {0, 48}, {0, 43}, {0, 44}, {0, 45}, {0, 41}, {2, 8},  {3, 2},  {2, 12},
    {3, 3},  {2, 1},  {4, 1},  {3, 0},  {4, 2},  {2, 14}, {2, 28}, {3, 8},  {4, 0},  {3, 7},  {2, 36},
    {2, 6},  {2, 5},  {6, 0},  {6, 1},  {6, 2},  {6, 3},  {6, 4},  {6, 5}};
} // namespace

// Three segments that meet at their ends: 0.25 gives -60 dB, 0.5 gives -15 dB, 0.75 gives 0 dB and
// 1 gives +15 dB. Changing one slope without its neighbour would make the level jump at the joint.
void DesignerTwoMicCab::levelLaw(float k, float& linear, float& db) {
    if (k > 0.5f) {
        db = (k - 0.5f) * 2.f * 30.f - 15.f;
        linear = std::pow(10.f, db / 20.f);
    } else if (k > 0.25f) {
        db = (k - 0.25f) * 4.f * 45.f - 60.f;
        linear = std::pow(10.f, db / 20.f);
    } else {
        // Linear in amplitude here, so the knob reaches true silence: k = 0.25 gives 0.001, which
        // is the -60 dB where the segment above starts, and k = 0 gives 0.
        linear = k * 4.f * 0.001f;
        // The floor keeps log10 away from zero; -120 dB stands for anything at or below 1e-6.
        db = linear > 1e-6f ? 20.f * std::log10(linear) : -120.f;
    }
}

DesignerTwoMicCab::DesignerTwoMicCab(std::span<const DSPLib::ParamSpec> t) : ParamFx(t) {
    for (auto& b : m_buf) b.assign(size_t(DSPLib::kMaxBlockSize), 0.f);
}

void DesignerTwoMicCab::onSampleRateChanged() {
    const double fs = LibCommon::sampleRate;
    // One-pole coefficient for a 10 ms time constant: at 48000 Hz it is 1 - exp(-1/480), about
    // 0.0021 per sample.
    m_coef = float(1.0 - std::exp(-1.0 / (0.01 * fs)));
    // The meters use about 50 ms, so they move roughly five times slower than the gains.
    m_meterCoef = 1.f - std::exp(-1.f / (0.05001f * float(fs)));
    for (auto& m : m_mic) m.onSampleRateChanged();
}

void DesignerTwoMicCab::onParameter(int index, float k) {
    if (const int s = levelSlot(index); s >= 0) {
        // Only the target changes here; the mix loops glide the running gain towards goal(), so a
        // knob move makes no step in the sound.
        levelLaw(k, m_gain[s].target, m_gain[s].db);
    } else if (const int m = muteSlot(index); m >= 0) {
        m_gain[m].mute = k > 0.5f;
    } else if (index >= 7 && index <= 9) {
        // The position is set as a whole, so moving one of the three knobs sends the other two
        // again at their current values.
        m_mic[0].setPosition(param(7), param(8), param(9));
    } else if (index >= 13 && index <= 15) {
        m_mic[1].setPosition(param(13), param(14), param(15));
    } else {
        onCabinetKnob(index, k);
    }
}

std::wstring DesignerTwoMicCab::paramText(int index, float k) const {
    if (const int s = levelSlot(index); s >= 0) {
        // Written as a negated comparison so that NaN also takes this branch. Without it a zero
        // knob would show levelLaw's -120 dB floor.
        if (!(k > 0.f)) return wstringWithFormat(L"-Inf dB (%ls)", kLevelName[s]);
        float lin = 0.f, db = 0.f;
        levelLaw(k, lin, db);
        return wstringWithFormat(L"%1.1f dB (%ls)", double(db), kLevelName[s]);
    }
    if (const int m = muteSlot(index); m >= 0) return kMuteText[m][k > 0.5f ? 1 : 0];
    if (index == 0 || index == 1 || index == 4 || index == 10) return cabinetText(index, k);
    return Designer::tenths(k);
}

// Writes one 4-byte float in dB: id 0 is microphone 1, 1 is microphone 2, 2 is the master. Any
// other id, a size other than 4 or a null pointer returns false and leaves the data untouched.
bool DesignerTwoMicCab::getRealtimeData(int id, void* data, int size) {
    if (id < 0 || id > 2 || size != 4 || !data) return false;
    const float env = m_meter[id == 2 ? 2 : id];
    // 0.001 is exactly -60 dB, so the reading is continuous at the floor and log10 never sees
    // zero.
    const float v = env < 0.001f ? -60.f : 20.f * std::log10(env);
    std::memcpy(data, &v, 4);
    return true;
}

void DesignerTwoMicCab::reset() {
    // Gains jump to their goals, so playback after a reset does not start with a glide.
    for (Gain& g : m_gain) g.g = g.goal();
    for (auto& m : m_mic) m.clearState();
    clearCabinet();
}

void DesignerTwoMicCab::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] {
        // The scratch buffers hold kMaxBlockSize samples, so a longer block has to be cut into
        // pieces.
        for (int pos = 0; pos < frames; pos += DSPLib::kMaxBlockSize) {
            const int m = std::min(frames - pos, DSPLib::kMaxBlockSize);
            kernel(in[0] + pos, out[0] + pos, m);
        }
    });
}

// Microphone 2 must come before microphone 1 for another reason too: zemaAmp2Cab runs its shared
// core on the first call and only copies on the second.
void DesignerTwoMicCab::cabinets(const float* in, int n) {
    // The second microphone's cabinet reads the input first: out may be the input buffer.
    if (m_mic2On) cabinet(1, in, m_buf[1].data(), n);
    cabinet(0, in, m_buf[0].data(), n);
}

void DesignerTwoMicCab::kernel(const float* in, float* out, int n) {
    if (n <= 0) return;
    cabinets(in, n);
    float* m1 = m_buf[0].data();
    float* m2 = m_buf[1].data();
    m_mic[0].process(m1, m1, unsigned(n));
    if (m_mic2On) m_mic[1].process(m2, m2, unsigned(n));
    mix(out, n);
}

bool DesignerTwoMicCab::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    // The cast is unchecked: the caller must pass an effect that derives from DesignerTwoMicCab.
    auto& o = static_cast<DesignerTwoMicCab&>(twin);
    return Designer::twinBlocks(mine, theirs, [&](const float* inA, float* outA, const float* inB, float* outB, int m) {
        kernelPair(*this, inA, outA, o, inB, outB, m);
    });
}

void DesignerTwoMicCab::kernelPair(DesignerTwoMicCab& a, const float* inA, float* outA, DesignerTwoMicCab& b,
                                   const float* inB, float* outB, int n) {
    if (n <= 0) return;
    // Each side's cabinets read its input before either side writes an output.
    a.cabinets(inA, n);
    b.cabinets(inB, n);
    float* a1 = a.m_buf[0].data();
    float* b1 = b.m_buf[0].data();
    zemaAmp2MicSim::processPair(a.m_mic[0], a1, a1, b.m_mic[0], b1, b1, unsigned(n));
    float* a2 = a.m_buf[1].data();
    float* b2 = b.m_buf[1].data();
    // The joint pass needs both second microphones; if just one side has its own on, that side
    // runs alone and the other's microphone state stays as it was.
    if (a.m_mic2On && b.m_mic2On) {
        zemaAmp2MicSim::processPair(a.m_mic[1], a2, a2, b.m_mic[1], b2, b2, unsigned(n));
    } else {
        if (a.m_mic2On) a.m_mic[1].process(a2, a2, unsigned(n));
        if (b.m_mic2On) b.m_mic[1].process(b2, b2, unsigned(n));
    }
    mixPair(a, outA, b, outB, n);
}

namespace {
// One side of the joint mix: mix()'s glides and sums, its meters four lanes at a time (lanes
// microphone 1, microphone 2 where it plays, master), so that both sides' meter recursions
// run side by side.
struct MixSide {
    const float *m1, *m2;
    float* out;
    float c, t1, t2, tm, g1, g2, gm;
    Designer::MeterLanes meters;
    // kTwo is fixed at compile time, so the sample loop has no branch on the microphone count.
    // With one microphone the master moves to lane 1, and the code that seeds and reads the lanes
    // has to agree with that.
    template <bool kTwo>
    void step(int i) {
        g1 += (t1 - g1) * c;
        const float v1 = m1[i] * g1;
        if constexpr (kTwo) {
            g2 += (t2 - g2) * c;
            const float v2 = m2[i] * g2;
            gm += (tm - gm) * c;
            const float y = (v1 + v2) * gm;
            out[i] = y;
            meters.step(v1, v2, y, 0.f);
        } else {
            gm += (tm - gm) * c;
            const float y = v1 * gm;
            out[i] = y;
            meters.step(v1, y, 0.f, 0.f);
        }
    }
};
} // namespace

void DesignerTwoMicCab::mixPair(DesignerTwoMicCab& a, float* outA, DesignerTwoMicCab& b, float* outB, int n) {
    // Loads the running gains and meters into a local copy. Lane 1 is seeded with the master meter
    // when microphone 2 is off, matching the lane that step<false> feeds.
    const auto side = [](DesignerTwoMicCab& s, float* out) {
        // The second meter holds while its microphone is off.
        return MixSide{s.m_buf[0].data(), s.m_buf[1].data(), out, s.m_coef, s.m_gain[1].goal(), s.m_gain[2].goal(),
                       s.m_gain[0].goal(), s.m_gain[1].g, s.m_gain[2].g, s.m_gain[0].g,
                       Designer::MeterLanes(s.m_meter[0], s.m_mic2On ? s.m_meter[1] : s.m_meter[2], s.m_meter[2], 0.f,
                                            s.m_meterCoef)};
    };
    MixSide x = side(a, outA), y = side(b, outB);
    // The flags are passed as types, whose constexpr call operator can serve as a template
    // argument; the four calls below cover each on/off combination.
    const auto run = [&](auto twoA, auto twoB) {
        for (int i = 0; i < n; ++i) {
            x.template step<twoA()>(i);
            y.template step<twoB()>(i);
        }
    };
    using Yes = std::true_type;
    using No = std::false_type;
    if (a.m_mic2On) {
        if (b.m_mic2On) run(Yes{}, Yes{});
        else run(Yes{}, No{});
    } else {
        if (b.m_mic2On) run(No{}, Yes{});
        else run(No{}, No{});
    }
    // Writes the state back for the next block. With microphone 2 off its gain and meter are not
    // stored, so both resume from their old values when it is switched on.
    const auto finish = [](DesignerTwoMicCab& s, const MixSide& m) {
        float e[4];
        m.meters.envs(e);
        s.m_meter[0] = e[0];
        if (s.m_mic2On) {
            s.m_gain[2].g = m.g2;
            s.m_meter[1] = e[1];
            s.m_meter[2] = e[2];
        } else {
            s.m_meter[2] = e[1];
        }
        s.m_gain[1].g = m.g1;
        s.m_gain[0].g = m.gm;
        // Decaying envelopes would otherwise sink into denormal floats, which can be slow to
        // compute.
        for (float& v : s.m_meter)
            if (v < 1e-30f) v = 0.f;
    };
    finish(a, x);
    finish(b, y);
}

// Single-instance form of mixPair; a change to the gains or their order belongs in both.
// Microphone meters read after their own gain but before the master gain.
void DesignerTwoMicCab::mix(float* out, int n) {
    const float* m1 = m_buf[0].data();
    const float* m2 = m_buf[1].data();
    const float c = m_coef, mc = m_meterCoef;
    // The three gain glides and meters in one pass, so their recursions overlap.
    const auto meter = [mc](float& e, float x) {
        // Decay applies to every sample, rising or not, and the attack then works on the decayed
        // value. A steady level a therefore settles at a / (2 - mc), slightly above half of a.
        e -= e * mc;
        const float a = std::fabs(x);
        if (a > e) e += (a - e) * mc;
    };
    const float t1 = m_gain[1].goal(), t2 = m_gain[2].goal(), tm = m_gain[0].goal();
    float g1 = m_gain[1].g, g2 = m_gain[2].g, gm = m_gain[0].g;
    float e1 = m_meter[0], e2 = m_meter[1], em = m_meter[2];
    if (m_mic2On) {
        for (int i = 0; i < n; ++i) {
            g1 += (t1 - g1) * c;
            const float v1 = m1[i] * g1;
            meter(e1, v1);
            g2 += (t2 - g2) * c;
            const float v2 = m2[i] * g2;
            meter(e2, v2);
            gm += (tm - gm) * c;
            const float y = (v1 + v2) * gm;
            out[i] = y;
            meter(em, y);
        }
        m_gain[2].g = g2;
    } else {
        // g2 and e2 are left alone in this loop, so the second meter is written back below
        // unchanged.
        for (int i = 0; i < n; ++i) {
            g1 += (t1 - g1) * c;
            const float v1 = m1[i] * g1;
            meter(e1, v1);
            gm += (tm - gm) * c;
            const float y = v1 * gm;
            out[i] = y;
            meter(em, y);
        }
    }
    m_gain[1].g = g1;
    m_gain[0].g = gm;
    m_meter[0] = e1;
    m_meter[1] = e2;
    m_meter[2] = em;
    for (float& m : m_meter)
        if (m < 1e-30f) m = 0.f;
}

// ---- One cabinet core for both microphones.

zemaAmp2Cab::zemaAmp2Cab() : DesignerTwoMicCab(kCab2Table) {
    m_shared.assign(size_t(DSPLib::kMaxBlockSize), 0.f);
    // Called here and not in the base constructor, because applying the defaults needs this
    // class's cabinet overrides, which virtual calls reach only once the base is built.
    onSampleRateChanged();
    applyDefaults();
}

void zemaAmp2Cab::onCabinetKnob(int index, float k) {
    const int pos = choice(index);
    switch (index) {
    case 0: {
        // The clamp keeps the row within 1 to 51 whatever position comes in.
        const CabRow& row = kCab2List[std::clamp(pos + 1, 1, 51)];
        m_cab.setType(row.set == 1 ? 1u : 0u, unsigned(row.index), unsigned(row.set));
        break;
    }
    case 1: m_cab.setCabBack(k > 0.5f ? 1 : 0); break;
    case 4: m_mic[0].setType(unsigned(pos)); break;
    case 10:
        m_mic[1].setType(unsigned(pos));
        // Position 0 of the second microphone means off; the first microphone has no such state.
        m_mic2On = pos != 0;
        break;
    default: break;
    }
}

std::wstring zemaAmp2Cab::cabinetText(int index, float k) const {
    // The core only knows the name of the cabinet it has loaded, so any other value is shown as
    // its number, counted from 1.
    const bool current = k == param(index);
    const int pos = DSPLib::switchIndex(spec(index), k);
    switch (index) {
    case 0: return current ? widen(m_cab.getName()) : wstringWithFormat(L"%d", pos + 1);
    case 1: return k > 0.5f ? L"Close Back" : L"Open Back";
    default: return widen(zemaAmp2MicSim::MicModule[std::clamp(pos, 0, zemaAmp2MicSim::kNumTypes - 1)]);
    }
}

void zemaAmp2Cab::cabinet(int mic, const float* in, float* out, int n) {
    // Both microphones hear the one cabinet: it runs once per block, for microphone 2 first
    // when that one is on.
    float* shared = m_shared.data();
    // With both microphones on, the call for microphone 1 (mic 0) reuses what the earlier call
    // left in m_shared. Running the core twice would advance its state twice for one block.
    if (mic == 1 || !m_mic2On) m_cab.vDSP_Process(in, shared, unsigned(n));
    std::copy(shared, shared + n, out);
}

// ---- One core per microphone, from the speaker maker's per-microphone captures.

zemaAmp2Celestion::zemaAmp2Celestion() : DesignerTwoMicCab(kCelestionTable) {
    m_mic[0].setType(0);
    m_mic[1].setType(0);
    onSampleRateChanged();
    applyDefaults();
}

// Both cores take the same cabinet and back setting and differ only in microphone type. The
// cabinet number counts from 1, so list position 0 loads cabinet 1.
void zemaAmp2Celestion::updateCores() {
    const unsigned cab = unsigned(choice(0) + 1);
    const unsigned back = param(1) > 0.5f ? 1u : 0u;
    for (int m = 0; m < 2; ++m) m_core[m].setType(cab, back, unsigned(m_coreType[m]));
}

void zemaAmp2Celestion::onCabinetKnob(int index, float) {
    if (index == 4 || index == 10) {
        const int mic = index == 4 ? 0 : 1;
        const int pos = choice(index);
        m_mic[mic].setType(0);
        // Position 0 keeps the previous core type, so the core stays on a valid type while the
        // second microphone is off.
        if (pos >= 1 && pos <= 4) m_coreType[mic] = pos - 1;
        // The microphone colour is mostly in the core, so the stage after it stays at type 0
        // except for position 4, which uses core type 3 and stage type 4 together.
        if (pos == 4) m_mic[mic].setType(4);
        if (mic == 1) m_mic2On = pos != 0;
    }
    if (index == 0 || index == 1 || index == 4 || index == 10) updateCores();
}

std::wstring zemaAmp2Celestion::cabinetText(int index, float k) const {
    static const wchar_t* const kCore[4] = {L"SM57", L"MD421", L"R121", L"C414"};
    switch (index) {
    case 0:
        return k == param(0) ? widen(m_core[0].getName())
                             : wstringWithFormat(L"%d", DSPLib::switchIndex(spec(0), k) + 1);
    case 1: return k > 0.5f ? L"Close Back" : L"Open Back";
    default: {
        const int pos = DSPLib::switchIndex(spec(index), k);
        const int mic = index == 4 ? 0 : 1;
        // Mirrors onCabinetKnob: position 3 shows R121, and going to position 0 afterwards still
        // shows R121, since the core type is kept.
        const int type = pos >= 1 && pos <= 4 ? pos - 1 : m_coreType[mic];
        return kCore[type];
    }
    }
}

void zemaAmp2Celestion::cabinet(int mic, const float* in, float* out, int n) {
    // Each microphone has its own core and state, so nothing is shared between the two calls.
    m_core[mic].vDSP_Process(in, out, unsigned(n));
}

OV_REGISTER_FX(zemaAmp2Cab);
OV_REGISTER_FX(zemaAmp2Celestion);
