/*
 * Runs one channel in blocks of at most DSPLib::kMaxBlockSize: gain glides, input EQ, gain knob
 * and bright filter at the base rate, then two tube curves at twice the rate with a DC blocker and
 * a high cut between them, then a DC blocker and the output EQ back at the base rate. onParameter
 * turns knob values into filter settings and decibel figures, updateGains sums those figures into
 * four target gains, and input moves towards the targets once per block. kernel serves one
 * instance and processTwin two in step. Both must keep the same stage order, since m_work carries
 * the oversampled signal between stages.
 */
#include "dsp/effects/amps_designer/zemaPreamp.h"

#include <algorithm>
#include <array>

#include "dsp/blocks/resample/OversampleFrame.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/effects/amps_designer/DesignerGainTables.h"
#include "dsp/effects/amps_designer/DesignerTubeLanes.h"
#include "dsp/effects/amps_designer/DesignerTwoTube.h"
#include "dsp/framework/FxRegistry.h"

namespace {
// The switched-on filters of a bank of three, in order, as one cascade over x.
void runSwitched(FiltBiquad (&f)[3], const float (&on)[3], float* x, int n) {
    // Each filter is written at the current end of the list, but the end advances only past a
    // switched-on one, so the next filter overwrites one that is off. With on = {1, 0, 1} the list
    // becomes f[0], f[2] and count is 2.
    FiltBiquad* list[3];
    int count = 0;
    for (int b = 0; b < 3; ++b) {
        list[count] = &f[b];
        count += on[b] != 0.f ? 1 : 0;
    }
    FiltBiquad::vDSP_processCascade(list, count, x, x, n);
}
const Designer::RateTables kGainTables{DesignerTables::gainJCM800_32, DesignerTables::gainJCM800_44,
                                       DesignerTables::gainJCM800_48, DesignerTables::gainJCM800_88,
                                       DesignerTables::gainJCM800_96};

// A taper output of 0 gives 15250 Hz and an output of 1 gives 1250 Hz. onParameter and paramText
// both call this, so the text shows the corner that is set.
float highCutFor(float k) { return float(double(Taper::curve(5, k) * -14000.f) + 15250.0); }

// Compared in single precision, so that a selector value of exactly 0.7 is stage 5.
int stageFor(float k) {
    // The tests are strict, so each entry of kStageValues lands on its own stage: 0.3f fails the
    // first test, passes the second and gives index 1. The result stays within 0 to 4 for every
    // input, which the level and label lookups rely on.
    if (k < 0.3f) return 0;
    if (k < 0.4f) return 1;
    if (k < 0.6f) return 2;
    if (k < 0.7f) return 3;
    return 4;
}
// Decibels per stage, in the order first tube pre gain, second tube pre gain, first tube post
// gain, second tube post gain. As the drive rises the last column falls, which offsets only part
// of it: the rows sum to 6, 10, 17, 33 and 46 dB.
constexpr float kStageLevels[5][4] = {{-15, -3, 0, 24}, {-3, -3, 0, 16}, {6, 6, 0, 5}, {16, 16, 0, 1}, {24, 24, 0, -2}};

float eqGain(float k) { return float(30.0 * k - 15.0); }

// The tube-stage selector: five level sets chosen by thresholds on the value.
constexpr float kStageValues[] = {0.f, 0.3f, 0.4f, 0.6f, 0.7f};
constexpr const wchar_t* kStageLabels[] = {L"Tube Stage: 1", L"Tube Stage: 2", L"Tube Stage: 3", L"Tube Stage: 4",
                                           L"Tube Stage: 5"};

constexpr auto kTable = [] {
    std::array<DSPLib::ParamSpec, zemaPreamp::kNumParams> t{};
    constexpr float kDefaults[zemaPreamp::kNumParams] = {0, 0.5f, 0, 0.5f, 0, 0.5f, 0, 0,    0.5f, 0,    0, 0,
                                                         0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 0, 0.5f, 0, 0.5f, 0, 0.5f};
    for (int i = 0; i < zemaPreamp::kNumParams; ++i) t[size_t(i)] = Designer::knob(i, kDefaults[i]);
    // Replaces the plain knob made by the loop. Handing over stageFor gives the choice the same
    // thresholds that onParameter and paramText use.
    t[14] = DSPLib::choice(Designer::kIndexNames[14], 0.f, kStageValues, kStageLabels, 0, nullptr, stageFor);
    return t;
}();
} // namespace

zemaPreamp::zemaPreamp() : ParamFx(kTable) {
    // One full block at twice the rate: firstTube writes n * m_factor samples here, so a larger
    // m_factor needs a larger buffer.
    m_work.resizeTo(DSPLib::kMaxBlockSize * 2);
    // Set before onSampleRateChanged, which keeps the table in use when the rate has none of its
    // own; m_table would stay null otherwise.
    m_table = DesignerTables::gainJCM800_44;
    m_gain.setKnobData(m_table);
    for (int s = 0; s < 2; ++s) {
        m_tube[s].setBias(0.1f);
        m_tube[s].poly4SetCurve(0);
        // As linear gains these are 22 dB and 14 dB. They are only starting values, because input
        // writes the glided gains over them in every block.
        m_tube[s].setPreGain(s == 0 ? 12.589254f : 5.0118723f);
        m_tube[s].setPostGain(1.f);
    }
    // input steps these once per block, not once per sample, so the length of a glide in time
    // follows the block size.
    for (FiltOnePole& s : m_smooth) s.setSmoothCoeff(0.5f);
    m_bias = 0.1f;
    m_F = 245.f;
    onSampleRateChanged();
    applyDefaults();
}

void zemaPreamp::reset() {
    for (int i = 0; i < 3; ++i) {
        m_inEq[i].clearState();
        m_outEq[i].clearState();
    }
    m_gain.clearState();
    m_gain.snapToTargets();
    m_brightOn.clearState();
    m_brightOff.clearState();
    m_dcIn.clearState();
    m_dcInter.clearState();
    m_dcOut.clearState();
    m_aaUp.clearHistory();
    m_aaDown.clearHistory();
    for (FiltBiquad& f : m_highCut) f.clearState();
    for (int i = 0; i < 4; ++i) {
        // The filter state and the last output both jump to the target, so the next block does not
        // slide in from an old gain.
        m_smooth[i].setSmoothState(m_target[i]);
        m_smoothed[i] = m_target[i];
    }
}

void zemaPreamp::onSampleRateChanged() {
    m_factor = 2;
    OversampleFrame::setFactor(m_aaUp, m_aaDown, 2);
    m_dcOut.DCBlockSetFc(30.f);
    // The two shelves mirror each other, so bright off is a 3.5 dB treble cut and not a bypass;
    // one of them runs in every block.
    m_brightOn.setHS(3.5f, 3184.f, 2.f);
    m_brightOff.setHS(-3.5f, 3184.f, 2.f);
    // Every rate the DSP runs at has a table; any other keeps the one in use.
    if (const auto* t = kGainTables.forRate(LibCommon::sampleRate)) {
        m_table = t;
        m_gain.setKnobData(m_table);
    }
}

// A value with no tube entry leaves the curve and trims as they were. The first tube has one input
// trim; the second has input and output trims and also sets m_F, the scale of the low-cut knob, so
// a change there must be followed by parameter 16 again.
void zemaPreamp::setTube(int stage, float k) {
    if (const Designer::PreampTube* t = Designer::preampTubeFor(k)) {
        m_tube[stage].poly4SetCurve(t->curve);
        if (stage == 0) {
            m_T1 = t->t1;
        } else {
            m_T2in = t->t2in;
            m_T2out = t->t2out;
            m_F = t->f;
        }
    }
    updateGains();
}

void zemaPreamp::updateGains() {
    // The volume goes into both pre gains and neither post gain, so it acts as drive: turning it
    // up 1 dB adds 1 dB ahead of each tube. With m_L1 at -15, m_T1 at 0 and the volume at 6, the
    // first sum is -9 dB.
    m_target[0] = Designer::dbGain(double(m_L1) + m_T1 + m_volume);
    m_target[1] = Designer::dbGain(double(m_L2) + m_T2in + m_volume);
    m_target[2] = Designer::dbGain(double(m_L3) + 0.0);
    m_target[3] = Designer::dbGain(double(m_L4) + m_T2out);
}

void zemaPreamp::onParameter(int index, float k) {
    switch (index) {
    case 0: m_inSwitch[0] = k; break;
    case 1: m_inEq[0].setLS(eqGain(k), 150.f, 4.f); break;
    case 2: m_inSwitch[1] = k; break;
    case 3: m_inEq[1].setPK(eqGain(k), 350.f, 1.f); break;
    case 4: m_inSwitch[2] = k; break;
    case 5: m_inEq[2].setHS(eqGain(k), 3500.f, 2.f); break;
    case 8: {
        // k from 0 to 1 gives a bias from -0.15 to 0.35, and 0.5 gives the constructor's 0.1. Both
        // tubes share it.
        const float b = float((double(k) - 0.5) * 0.5 + 0.1);
        for (AudioNonLinearCurve& t : m_tube) {
            t.poly4UpdateDCtoTargetBias(b);
            t.setBias(b);
        }
        m_bias = b;
        break;
    }
    case 11: setTube(0, k); break;
    case 12:
        setTube(1, k);
        onParameter(16, param(16)); // the low cut follows the new tube's scale
        break;
    case 13: m_gain.setKnob(k); break;
    case 14: {
        const float* l = kStageLevels[stageFor(k)];
        m_L1 = l[0];
        m_L2 = l[1];
        m_L3 = l[2];
        m_L4 = l[3];
        updateGains();
        break;
    }
    case 15:
        m_volume = float(12.0 * k - 6.0);
        updateGains();
        break;
    case 16:
        m_lowCutHz = m_F * k + 5.f;
        m_dcIn.DCBlockSetFc(m_lowCutHz);
        // This blocker runs at twice the rate, so half the figure is the same corner in Hz. With
        // m_F at 245 and k at 0.5 the corner is 127.5 Hz and 63.75 is passed.
        m_dcInter.DCBlockSetFc(float(double(m_lowCutHz) / 2.0));
        break;
    case 17: {
        m_highCutHz = highCutFor(k);
        // Two identical low passes in series make a steeper slope than one. The frequency is
        // halved because they run on the oversampled signal; this 2 must match m_factor.
        for (FiltBiquad& f : m_highCut) f.setLP(0.f, m_highCutHz / 2.f, 0.7f);
        break;
    }
    case 18: m_outSwitch[0] = k; break;
    case 19: m_outEq[0].setLS(eqGain(k), 150.f, 4.f); break;
    case 20: m_outSwitch[1] = k; break;
    case 21: m_outEq[1].setPK(eqGain(k), 700.f, 1.f); break;
    case 22: m_outSwitch[2] = k; break;
    case 23: m_outEq[2].setHS(eqGain(k), 3500.f, 2.f); break;
    default: break; // 6, 7, 9 and 10 are only stored (9 is read by the kernel)
    }
}

std::wstring zemaPreamp::paramText(int index, float k) const {
    switch (index) {
    case 0: case 2: case 4: case 18: case 20: case 22: return Designer::onOff(k, L"Filter On", L"Filter Off");
    case 1: case 3: case 5: case 19: case 21: case 23: return wstringWithFormat(L"%1.2fdB", 30.0 * k - 15.0);
    case 9: return Designer::onOff(k, L"Bright On", L"Bright Off");
    case 10: return wstringWithFormat(L"%1.3f", double(k));
    case 11: case 12:
        if (const Designer::PreampTube* t = Designer::preampTubeFor(k)) return t->text;
        return Designer::tenths(k);
    case 13: return wstringWithFormat(L"%1.1f", 10.0 * k + 1.0);
    case 14: return kStageLabels[stageFor(k)];
    // The text uses the second tube's current scale, so the same knob position reads differently
    // after parameter 12 picks a tube with another m_F.
    case 16: return wstringWithFormat(L"Low Cutoff: %1.1fHz", double(m_F * k + 5.f));
    case 17: return wstringWithFormat(L"High Cutoff: %1.1fHz", double(highCutFor(k)));
    default: return Designer::tenths(k);
    }
}

void zemaPreamp::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] {
        // Splitting the call keeps each block within m_work, and each block also takes one gain
        // glide step.
        for (int pos = 0; pos < frames; pos += DSPLib::kMaxBlockSize) {
            const int m = std::min(frames - pos, DSPLib::kMaxBlockSize);
            kernel(in[0] + pos, out[0] + pos, m);
        }
    });
}

inline __attribute__((always_inline)) void zemaPreamp::input(const float* in, float* out, int n) {
    for (int i = 0; i < 4; ++i) m_smoothed[i] = m_smooth[i].processSmooth(m_target[i]);
    m_tube[0].setPreGain(m_smoothed[0]);
    m_tube[1].setPreGain(m_smoothed[1]);
    m_tube[0].setPostGain(m_smoothed[2]);
    m_tube[1].setPostGain(m_smoothed[3]);

    // The input EQ runs on the output buffer, so an in-place call keeps its input whole.
    if (out != in) std::copy(in, in + n, out);
    runSwitched(m_inEq, m_inSwitch, out, n);
    m_gain.process(out, out, unsigned(n));
    (param(9) > 0.4 ? m_brightOn : m_brightOff).vDSP_process(out, out, n);
}

inline __attribute__((always_inline)) void zemaPreamp::firstTube(const float* out, int n) {
    OversampleFrame::up(m_aaUp, m_work.data, m_factor, out, n);
    m_tube[0].vDSP_poly4BiasProcess(m_work.data, m_work.data, n * m_factor);
}

inline __attribute__((always_inline)) void zemaPreamp::secondTube(float* out, int n) {
    m_tube[1].vDSP_poly4BiasProcess(m_work.data, m_work.data, n * m_factor);
    OversampleFrame::down(m_aaDown, m_work.data, m_factor, out, n);
}

inline __attribute__((always_inline)) float* zemaPreamp::front(const float* in, float* out, int n) {
    input(in, out, n);
    m_dcIn.DCBlockProcess(out, out, n);
    firstTube(out, n);
    // A biased curve is asymmetric and adds an offset of its own; removing it here keeps it from
    // shifting the working point of the second tube.
    m_dcInter.DCBlockProcess(m_work.data, m_work.data, n * m_factor);
    return m_work.data;
}

inline __attribute__((always_inline)) void zemaPreamp::back(float* out, int n) {
    secondTube(out, n);
    m_dcOut.DCBlockProcess(out, out, n);
    runSwitched(m_outEq, m_outSwitch, out, n);
}

// The high cuts work in place on the buffer front returns, because secondTube reads m_work
// directly and takes no pointer.
void zemaPreamp::kernel(const float* in, float* out, int n) {
    if (n <= 0) return;
    float* w = front(in, out, n);
    FiltBiquad::vDSP_processCascade({&m_highCut[0], &m_highCut[1]}, w, w, n * m_factor);
    back(out, n);
}

// Both channels' instances block for block, their high cuts side by side.
bool zemaPreamp::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& o = static_cast<zemaPreamp&>(twin);
    // Lockstep needs the same sample count at the higher rate. Returning here leaves the state of
    // both instances untouched.
    if (m_factor != o.m_factor) return false;
    return Designer::twinBlocks(mine, theirs, [&](const float* inA, float* a, const float* inB, float* b, int n) {
        // front, the high cuts and back of the two sides, their DC blockers side by side too.
        const int n2 = n * m_factor;
        float* wa = m_work.data;
        float* wb = o.m_work.data;
        input(inA, a, n);
        o.input(inB, b, n);
        Designer::dcBlockPair(m_dcIn, a, a, o.m_dcIn, b, b, n);
        OversampleFrame::upTwin(m_aaUp, wa, a, o.m_aaUp, wb, b, m_factor, n);
        Designer::poly4Pair(m_tube[0], wa, o.m_tube[0], wb, n2);
        Designer::dcBlockPair(m_dcInter, wa, wa, o.m_dcInter, wb, wb, n2);
        FiltBiquad* ca[] = {&m_highCut[0], &m_highCut[1]};
        FiltBiquad* cb[] = {&o.m_highCut[0], &o.m_highCut[1]};
        FiltBiquad::vDSP_processCascadePair(ca, cb, 2, wa, wa, wb, wb, n2);
        Designer::poly4Pair(m_tube[1], wa, o.m_tube[1], wb, n2);
        OversampleFrame::downTwin(m_aaDown, wa, a, o.m_aaDown, wb, b, m_factor, n);
        Designer::dcBlockPair(m_dcOut, a, a, o.m_dcOut, b, b, n);
        // The output EQs run one side at a time, since each side has its own switches and the two
        // lists can differ in length.
        runSwitched(m_outEq, m_outSwitch, a, n);
        runSwitched(o.m_outEq, o.m_outSwitch, b, n);
    });
}

OV_REGISTER_FX(zemaPreamp);
