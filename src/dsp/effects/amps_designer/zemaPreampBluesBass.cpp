/*
 * Two preamps share Designer::TwoTubeCore for their tubes, gains, DC blockers and rate changes,
 * and add their own filters around it. The Blues one puts gain and treble first, a pair of shelves
 * between the tubes, and tone peaks with optional voicing at the end. The Bass one starts with a
 * four-band EQ, then gain and bright, and finally adds the clean input on top. Each block calls
 * stepGains once and then goes up, through the first tube, the inter-stage step and the second
 * tube, and down again. The processTwin methods follow the same order with paired calls, so a
 * change to one path belongs in the other.
 */
#include "dsp/effects/amps_designer/zemaPreampBluesBass.h"

#include <algorithm>
#include <array>

#include "dsp/effects/amps_designer/DesignerGainTables.h"
#include "dsp/framework/FxRegistry.h"

namespace {
using Designer::kIndexNames;
const Designer::RateTables kGainTables{DesignerTables::gainJCM800_32, DesignerTables::gainJCM800_44,
                                       DesignerTables::gainJCM800_48, DesignerTables::gainJCM800_88,
                                       DesignerTables::gainJCM800_96};
// A rate without a table changes nothing, so the knob must already hold one; both constructors
// load the 44 table before they first get here.
void pickTable(GainKnob& g) {
    if (const auto* t = kGainTables.forRate(LibCommon::sampleRate)) g.setKnobData(t);
}
std::wstring tubeText(float k) {
    if (const Designer::PreampTube* t = Designer::preampTubeFor(k)) return t->text;
    return Designer::tenths(k);
}
// Shows k from 0 to 1 as 1.0 to 11.0.
std::wstring plusOne(float k) { return wstringWithFormat(L"%1.1f", 10.0 * k + 1.0); }

constexpr float kOffOn[] = {0.f, 1.f};
constexpr const wchar_t* kBluesStages[] = {L"Tube Stage: 1", L"Tube Stage: 2"};
constexpr const wchar_t* kVoicing[] = {L"Off", L"On"};
const std::array<DSPLib::ParamSpec, 12> kBluesTable = [] {
    constexpr float kDefaults[12] = {0.5f, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 0};
    std::array<DSPLib::ParamSpec, 12> t{};
    for (int i = 0; i < 12; ++i) t[size_t(i)] = Designer::knob(i, kDefaults[i]);
    t[7] = DSPLib::choice(kIndexNames[7], 0.f, kOffOn, kBluesStages);
    t[11] = DSPLib::choice(kIndexNames[11], 0.f, kOffOn, kVoicing);
    return t;
}();

// One capacitor choice, modelled as a low shelf and a high shelf. The frequencies are true Hz;
// onParameter scales them for the oversampled signal.
struct Cap {
    float lowDb, lowHz, highDb, highHz;
    const wchar_t* text;
};
// From row to row the low shelf rises by 3 dB and the high shelf falls by 3 dB, so the tone tilts
// from thin to dark as the labelled value grows.
constexpr Cap kCaps[4] = {{-6, 300, 3, 1200, L"500pf"},
                          {-3, 100, 0, 1200, L"0.022uf"},
                          {0, 100, -3, 1200, L"0.047uf"},
                          {3, 300, -6, 1200, L"0.1uf"}};
int capFor(float k) {
    // A negative index falls back to the last row, so the caller can use the result on kCaps
    // directly.
    const int c = Designer::codeIndex(k, 3);
    return c < 0 ? 3 : c;
}

constexpr float kBassStageValues[] = {0.f, 0.001f, 0.002f, 0.003f};
constexpr const wchar_t* kBassStages[] = {L"Tube Stage: 1", L"Tube Stage: 2", L"Tube Stage: 3", L"Tube Stage: 4"};
// The columns are the first, second and fourth arguments of setLevels; the third is fixed at 0.
// The first two rise from row to row while the last falls from 24 to 8, trading output level for
// drive.
constexpr float kBassLevels[4][3] = {{-15, -6, 24}, {-9, -6, 16}, {-3, -3, 10}, {0, 0, 8}};
int bassStageFor(float k) {
    const double d = k;
    // The limits lie halfway between the entries of kBassStageValues, so rounding in a stored
    // value cannot move it to a neighbour: 0.001f lies between 0.0005 and 0.0015 and gives 1.
    // Everything from 0.0025 up, including 1.0, gives the last stage.
    return d < 0.0005 ? 0 : (d < 0.0015 ? 1 : (d < 0.0025 ? 2 : 3));
}
const std::array<DSPLib::ParamSpec, 12> kBassTable = [] {
    constexpr float kDefaults[12] = {0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 0};
    std::array<DSPLib::ParamSpec, 12> t{};
    for (int i = 0; i < 12; ++i) t[size_t(i)] = Designer::knob(i, kDefaults[i]);
    t[6] = DSPLib::choice(kIndexNames[6], 0.f, kBassStageValues, kBassStages, 0, nullptr, bassStageFor);
    return t;
}();
// Maps 0 to 1 onto -15 to 15 dB, with 0.5 flat.
float eqDb(float k) { return float(30.0 * k - 15.0); }
} // namespace

// ---- Blues

zemaPreampBlues::zemaPreampBlues() : ParamFx(kBluesTable) {
    m_gain.setKnobData(DesignerTables::gainJCM800_44);
    onSampleRateChanged();
    applyDefaults();
}

void zemaPreampBlues::onSampleRateChanged() {
    m_core.onSampleRateChanged(30.f);
    pickTable(m_gain);
    // No knob reaches these two filters. Parameter 11 only decides whether they run, so their
    // settings are made here.
    m_voicePeak.setPK(3.5f, 150.f, 0.7f);
    m_voiceShelf.setHS(4.f, 2500.f, 2.5f);
}

void zemaPreampBlues::onParameter(int index, float k) {
    switch (index) {
    case 0: m_gain.setKnob(k); break;
    case 1: m_core.setTube(0, k); break;
    case 2:
        // The scale is read after setTube so that it belongs to the tube just chosen; a scale of
        // 245 gives 127.5 Hz.
        m_core.setTube(1, k);
        // No low-cut knob: the blockers sit at the second tube's scale at half.
        m_core.setLowCut(m_core.secondTubeScale() * 0.5f + 5.f);
        break;
    case 3: m_core.setBias(k); break;
    case 4: {
        const Cap& c = kCaps[capFor(k)];
        // Between the tubes, at twice the rate: half the frequency is the same corner in Hz.
        m_capLow.setLS(c.lowDb, float(int(c.lowHz) / Designer::TwoTubeCore::kFactor), 0.7f);
        // The cast cuts to whole Hz, which loses nothing for the table's values at a factor of 2:
        // 1200 becomes 600 and 300 becomes 150.
        m_capHigh.setHS(c.highDb, float(int(c.highHz) / Designer::TwoTubeCore::kFactor), 0.7f);
        break;
    }
    // The boost switch has no filter of its own; it changes the range used in case 6, so the
    // treble knob is applied again. Case 6 reads param(5), so the new switch value must already be
    // stored when this runs.
    case 5: onParameter(6, param(6)); break;
    // The shelf only lifts: at k = 0.5 it gives 3 dB normally and 7.5 dB with boost, and at 0 it
    // is flat.
    case 6: m_treble.setHS((param(5) < 0.5f ? 6.f : 15.f) * k, 1000.f, 0.7f); break;
    case 7:
        if (k < 0.5f)
            m_core.setLevels(-3.f, -3.f, 0.f, 16.f);
        else
            m_core.setLevels(6.f, 6.f, 0.f, 5.f);
        break;
    case 8: m_core.setVolumeDb(float(12.0 * k - 6.0)); break;
    // This peak and the next span -8 to 8 dB and are flat at 0.5. They run in every block, flat or
    // not.
    case 9: m_peakLow.setPK(16.f * k - 8.f, 135.f, 0.7f); break;
    case 10: m_peakHigh.setPK(16.f * k - 8.f, 2750.f, 0.7f); break;
    default: break; // 11 is read by the kernel
    }
}

std::wstring zemaPreampBlues::paramText(int index, float k) const {
    switch (index) {
    case 0: case 6: case 9: case 10: return plusOne(k);
    case 1: case 2: return tubeText(k);
    case 4: return kCaps[capFor(k)].text;
    case 5: return k < 0.5f ? L"Normal" : L"Boost";
    default: return ParamFx::paramText(index, k);
    }
}

void zemaPreampBlues::reset() {
    m_core.reset();
    m_gain.clearState();
    m_gain.snapToTargets();
    for (FiltBiquad* f : {&m_treble, &m_capLow, &m_capHigh, &m_peakLow, &m_peakHigh, &m_voicePeak, &m_voiceShelf})
        f->clearState();
}

void zemaPreampBlues::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] {
        for (int pos = 0; pos < frames; pos += DSPLib::kMaxBlockSize)
            kernel(in[0] + pos, out[0] + pos, std::min(frames - pos, DSPLib::kMaxBlockSize));
    });
}

inline __attribute__((always_inline)) void zemaPreampBlues::input(const float* in, float* out, int n) {
    // One glide step per block, taken before the tubes run. Both kernel and processTwin get it
    // through this method, so neither calls it again.
    m_core.stepGains();
    // The gain stage moves the signal from in to out; everything after it works in place on out or
    // on the core's buffer.
    m_gain.process(in, out, unsigned(n));
    m_treble.vDSP_process(out, out, n);
}

// Returns the oversampled buffer handed out by m_core.up. Later stages must change it in place,
// because m_core.down in back is given only the output pointer.
inline __attribute__((always_inline)) float* zemaPreampBlues::front(const float* in, float* out, int n) {
    input(in, out, n);
    m_core.inputBlock(out, n);
    const int n2 = n * Designer::TwoTubeCore::kFactor;
    float* w = m_core.up(out, n);
    m_core.tube(0, w, n2);
    m_core.interStage(w, n2);
    return w;
}

inline __attribute__((always_inline)) void zemaPreampBlues::back(float* w, float* out, int n) {
    m_core.tube(1, w, n * Designer::TwoTubeCore::kFactor);
    m_core.down(out, n);
}

void zemaPreampBlues::kernel(const float* in, float* out, int n) {
    if (n <= 0) return;
    float* w = front(in, out, n);
    // The shelves sit between the tubes, so they shape what the second tube distorts and not just
    // the final tone.
    FiltBiquad::vDSP_processCascade({&m_capLow, &m_capHigh}, w, w, n * Designer::TwoTubeCore::kFactor);
    back(w, out, n);
    if (param(11) >= 0.5f)
        FiltBiquad::vDSP_processCascade({&m_peakHigh, &m_peakLow, &m_voicePeak, &m_voiceShelf}, out, out, n);
    else
        FiltBiquad::vDSP_processCascade({&m_peakHigh, &m_peakLow}, out, out, n);
}

// Both channels' instances block for block, their voicing filters side by side.
bool zemaPreampBlues::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& o = static_cast<zemaPreampBlues&>(twin);
    return Designer::twinBlocks(mine, theirs, [&](const float* inA, float* a, const float* inB, float* b, int n) {
        // front and back of the two sides, their DC blockers side by side too.
        using Designer::TwoTubeCore;
        const int n2 = n * TwoTubeCore::kFactor;
        input(inA, a, n);
        o.input(inB, b, n);
        float* wa;
        float* wb;
        // Covers what front does after input for both sides, from the DC blocker through the first
        // tube to the inter-stage step, and sets wa and wb.
        TwoTubeCore::frontPair(m_core, a, wa, o.m_core, b, wb, n);
        FiltBiquad* ca[] = {&m_capLow, &m_capHigh};
        FiltBiquad* cb[] = {&o.m_capLow, &o.m_capHigh};
        FiltBiquad::vDSP_processCascadePair(ca, cb, 2, wa, wa, wb, wb, n2);
        TwoTubeCore::tubePair(1, m_core, wa, o.m_core, wb, n2);
        TwoTubeCore::downPair(m_core, a, o.m_core, b, n);
        TwoTubeCore::outputBlockPair(m_core, a, o.m_core, b, n);
        FiltBiquad* pa[] = {&m_peakHigh, &m_peakLow, &m_voicePeak, &m_voiceShelf};
        FiltBiquad* pb[] = {&o.m_peakHigh, &o.m_peakLow, &o.m_voicePeak, &o.m_voiceShelf};
        // The voicing filters stand last in the lists, so a count of 2 leaves them out. The paired
        // cascade takes a single count, so sides with different voicing settings run separately.
        const int ka = param(11) >= 0.5f ? 4 : 2, kb = o.param(11) >= 0.5f ? 4 : 2;
        if (ka == kb) {
            FiltBiquad::vDSP_processCascadePair(pa, pb, ka, a, a, b, b, n);
        } else {
            FiltBiquad::vDSP_processCascade(pa, ka, a, a, n);
            FiltBiquad::vDSP_processCascade(pb, kb, b, b, n);
        }
    });
}

// ---- Bass

zemaPreampBass::zemaPreampBass() : ParamFx(kBassTable) {
    // Room for one block of clean input; process never hands kernel more than kMaxBlockSize
    // samples.
    m_dry.assign(size_t(DSPLib::kMaxBlockSize), 0.f);
    m_gain.setKnobData(DesignerTables::gainJCM800_44);
    onSampleRateChanged();
    applyDefaults();
}

void zemaPreampBass::onSampleRateChanged() {
    m_core.onSampleRateChanged(30.f);
    // There is no low-cut knob here and the tube choice does not move the corner, unlike in the
    // Blues preamp, so it is set in this one place.
    m_core.setLowCut(30.f);
    pickTable(m_gain);
    m_bright.setPK(6.f, 925.f, 1.f);
}

void zemaPreampBass::onParameter(int index, float k) {
    switch (index) {
    case 0: m_eq[0].setLS(eqDb(k), 100.f, 2.f); break;
    case 1: m_eq[1].setPK(eqDb(k), 400.f, 0.7f); break;
    case 2: m_eq[2].setPK(eqDb(k), 800.f, 0.7f); break;
    case 3: m_eq[3].setHS(eqDb(k), 3500.f, 2.f); break;
    case 4: m_core.setTube(0, k); break;
    case 5: m_core.setTube(1, k); break;
    case 6: {
        const float* l = kBassLevels[bassStageFor(k)];
        m_core.setLevels(l[0], l[1], 0.f, l[2]);
        break;
    }
    case 8: m_gain.setKnob(k); break;
    // The range is -3 to 9 dB, so the middle of the knob gives 3 dB and not 0.
    case 9: m_core.setVolumeDb(float(12.0 * k - 3.0)); break;
    case 10: m_core.setBias(k); break;
    default: break; // 7 and 11 are read by the kernel
    }
}

std::wstring zemaPreampBass::paramText(int index, float k) const {
    switch (index) {
    case 0: case 1: case 2: case 3: return wstringWithFormat(L"%1.2fdB", 30.0 * k - 15.0);
    case 4: case 5: return tubeText(k);
    case 7: return Designer::onOff(k, L"Bright On", L"Bright Off");
    default: return ParamFx::paramText(index, k);
    }
}

// m_dry needs no clearing, because each block overwrites the part that blend later reads.
void zemaPreampBass::reset() {
    m_core.reset();
    m_gain.clearState();
    m_gain.snapToTargets();
    for (FiltBiquad& f : m_eq) f.clearState();
    m_bright.clearState();
}

void zemaPreampBass::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] {
        for (int pos = 0; pos < frames; pos += DSPLib::kMaxBlockSize)
            kernel(in[0] + pos, out[0] + pos, std::min(frames - pos, DSPLib::kMaxBlockSize));
    });
}

void zemaPreampBass::kernel(const float* in, float* out, int n) {
    if (n <= 0) return;
    float* dry = m_dry.data();
    std::copy(in, in + n, dry); // an in-place call keeps the clean signal for the blend
    m_core.stepGains();
    // Reads the clean copy and writes to out, leaving m_dry without EQ for blend.
    FiltBiquad::vDSP_processCascade({&m_eq[0], &m_eq[1], &m_eq[2], &m_eq[3]}, dry, out, n);
    back(out, n);
}

// Both channels' instances block for block, their input EQs side by side.
bool zemaPreampBass::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& o = static_cast<zemaPreampBass&>(twin);
    const int frames = mine.iSamples;
    // Empty or unequal calls are turned down before any state changes.
    if (frames < 1 || theirs.iSamples != frames) return false;
    for (int pos = 0; pos < frames; pos += DSPLib::kMaxBlockSize) {
        const int n = std::min(frames - pos, DSPLib::kMaxBlockSize);
        const float* ina = mine.ppIn[0] + pos;
        const float* inb = theirs.ppIn[0] + pos;
        float* a = mine.ppOut[0] + pos;
        float* b = theirs.ppOut[0] + pos;
        // Both inputs are saved before either output is written, so in-place buffers do not spoil
        // the clean signals.
        std::copy(ina, ina + n, m_dry.data());
        std::copy(inb, inb + n, o.m_dry.data());
        m_core.stepGains();
        o.m_core.stepGains();
        FiltBiquad* ca[] = {&m_eq[0], &m_eq[1], &m_eq[2], &m_eq[3]};
        FiltBiquad* cb[] = {&o.m_eq[0], &o.m_eq[1], &o.m_eq[2], &o.m_eq[3]};
        // All four bands run on both sides whatever their gains, so the lists match in length and
        // no separate path is needed.
        FiltBiquad::vDSP_processCascadePair(ca, cb, 4, m_dry.data(), a, o.m_dry.data(), b, n);
        // back of the two sides, their DC blockers side by side.
        using Designer::TwoTubeCore;
        const int n2 = n * TwoTubeCore::kFactor;
        // Gain and bright run one side at a time, since the bright switch may differ between the
        // two.
        input(a, n);
        o.input(b, n);
        float* wa;
        float* wb;
        TwoTubeCore::frontPair(m_core, a, wa, o.m_core, b, wb, n);
        TwoTubeCore::tubePair(1, m_core, wa, o.m_core, wb, n2);
        TwoTubeCore::downPair(m_core, a, o.m_core, b, n);
        TwoTubeCore::outputBlockPair(m_core, a, o.m_core, b, n);
        blend(a, n);
        o.blend(b, n);
    }
    return true;
}

inline __attribute__((always_inline)) void zemaPreampBass::input(float* out, int n) {
    m_gain.process(out, out, unsigned(n));
    // Bright off skips the filter altogether.
    if (param(7) > 0.5f) m_bright.vDSP_process(out, out, n);
}

// Goes only as far as the first tube; back runs the second one, after the inter-stage step that
// has to come between them.
inline __attribute__((always_inline)) float* zemaPreampBass::tubes(const float* out, int n) {
    float* w = m_core.up(out, n);
    m_core.tube(0, w, n * Designer::TwoTubeCore::kFactor);
    return w;
}

inline __attribute__((always_inline)) void zemaPreampBass::blend(float* out, int n) {
    const float* dry = m_dry.data();
    const float blend = param(11);
    // The clean signal is added on top, with no matching cut of the tube signal: 0.5 clean at a
    // blend of 0.5 turns 0.8 into 1.05. A blend of 0 leaves out as it was.
    for (int i = 0; i < n; ++i) out[i] += dry[i] * blend;
}

// Expects out to hold the EQ's result and m_dry the clean input of the same block, as kernel
// leaves them.
inline __attribute__((always_inline)) void zemaPreampBass::back(float* out, int n) {
    input(out, n);
    m_core.inputBlock(out, n);
    const int n2 = n * Designer::TwoTubeCore::kFactor;
    float* w = tubes(out, n);
    m_core.interStage(w, n2);
    m_core.tube(1, w, n2);
    m_core.down(out, n);
    blend(out, n);
}

OV_REGISTER_FX(zemaPreampBlues);
OV_REGISTER_FX(zemaPreampBass);
