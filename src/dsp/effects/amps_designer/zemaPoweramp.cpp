/*
 * Models a power amp: the signal passes a DC blocker, master and presence at the base rate, then
 * the driver curve, a second DC blocker and the tube pair at twice the rate, and returns through a
 * third blocker, an output level and two or three filters. Knobs mostly set targets or decibel
 * figures; stepGains glides the sag and bias toward them, and updateGains turns the sums into
 * curve gains. kernel handles one instance and processTwin two at once, and both must keep the
 * same order of stages so that either way treats a channel alike.
 */
#include "dsp/effects/amps_designer/zemaPoweramp.h"

#include <algorithm>
#include <array>

#include "dsp/blocks/resample/OversampleFrame.h"
#include "dsp/effects/amps_designer/DesignerGainTables.h"
#include "dsp/effects/amps_designer/DesignerPowerBase.h"
#include "dsp/effects/amps_designer/DesignerTubeLanes.h"
#include "dsp/framework/FxRegistry.h"

namespace {
const Designer::RateTables kPresence{DesignerTables::presnBogner_32, DesignerTables::presnBogner_44,
                                     DesignerTables::presnBogner_48, DesignerTables::presnBogner_88,
                                     DesignerTables::presnBogner_96};

const wchar_t* const kDriverTexts[] = {L"Tube Type: 12AX7", L"Tube Type: 12AT7", L"Tube Type: 12AU7"};
// A negative index means the knob matches no driver: onParameter then keeps the present curve and
// paramText shows the plain number.
int driverFor(float k) {
    return Designer::codeIndex(k, 3);
}

int topologyFor(float k) {
    const double d = k;
    if (d < 0.3) return 0;
    if (k < 0.5f) return 1;
    if (d < 0.7) return 2;
    return 3;
}
// t0 and t1 are decibel offsets the sag glides to, for the driver's input and the power tubes'
// input; g is the output level that glideLevel heads for.
struct Topology {
    float t0, t1, g;
    const wchar_t* text;
};
const Topology kTopologies[] = {{-3, 14, 0.8f, L"Topology: Single Ended"},
                                {-5, 12, 1.f, L"Topology: Split Load"},
                                {-3, 14, 0.4f, L"Topology: Push Pull"},
                                {1, 1, 1.f, L"Topology: Solid State"}};

constexpr auto kTable = [] {
    std::array<DSPLib::ParamSpec, zemaPoweramp::kNumParams> t{};
    for (int i = 0; i < zemaPoweramp::kNumParams; ++i) t[size_t(i)] = Designer::knob(i, i == 11 ? 0.f : 0.5f);
    return t;
}();

// Swaps the curve while keeping gains and bias, which are put back through their setters after
// rationalSetCurve has run.
void setPowerCurve(AudioNonLinearCurve& c, int row) {
    const float pre = c.preGain, post = c.postGain, bias = c.bias;
    c.rationalSetCurve(row);
    c.setPreGain(pre);
    c.setPostGain(post);
    c.setBias(bias);
}
} // namespace

zemaPoweramp::zemaPoweramp() : ParamFx(kTable) {
    m_a.resizeTo(DSPLib::kMaxBlockSize * 2);
    m_b2.resizeTo(DSPLib::kMaxBlockSize * 2);
    // A table to start with, since onSampleRateChanged only replaces it when it finds one for the
    // running rate.
    m_table = DesignerTables::presnBogner_44;
    m_presence.setKnobData(m_table);
    m_driver.setBias(0.12328f);
    m_driver.poly4SetCurve(0);
    m_driver.setPreGain(1.f);
    m_driver.setPostGain(1.f);
    // Until a power-tube code is set, the tubes play curve 2 (the code-0 tube).
    for (AudioNonLinearCurve& t : m_power) {
        t.rationalSetCurve(2);
        t.setPreGain(31.622776f);
        t.setPostGain(1.f);
        t.setBias(0.205f);
    }
    onSampleRateChanged();
    m_G = 1.f;
    m_s0 = m_s1 = 0.f;
    m_g = 0.4f;
    m_b = 0.f;
    applyDefaults();
}

void zemaPoweramp::reset() {
    m_aaUp.clearHistory();
    m_aaDown.clearHistory();
    m_presence.clearState();
    m_presence.snapToTargets();
    m_dcIn.clearState();
    m_dcInter.clearState();
    m_dcOut.clearState();
    m_vintage.clearState();
    // The glides jump to their targets here, and updateGains has to come after them because it
    // reads m_s0 and m_s1. The bias reaches the tubes with the next stepGains.
    m_s0 = m_T0;
    m_s1 = m_T1;
    m_b = m_B;
    m_g = m_G;
    m_steps = Designer::Every32();
    m_resLow.snap(m_Ra + m_resGainLow);
    m_resHigh.snap(m_Rb + m_resGainHigh);
    updateGains();
}

void zemaPoweramp::onSampleRateChanged() {
    // Keep this equal to the factor handed to setFactor, and no higher than 2 unless m_a and m_b2
    // grow with it.
    m_factor = 2;
    OversampleFrame::setFactor(m_aaUp, m_aaDown, 2);
    if (const auto* t = kPresence.forRate(LibCommon::sampleRate)) {
        m_table = t;
        m_presence.setKnobData(m_table);
    }
    m_vintage.setHS(-5.25f, 2270.f, 2.f);
    m_dcIn.DCBlockSetFc(20.f);
    // This blocker runs on the doubled samples, so half the figure stands for the same 20 Hz
    // corner.
    m_dcInter.DCBlockSetFc(20.f / 2.f);
    m_dcOut.DCBlockSetFc(20.f);
    m_resLow.setFreq(92.f, 1.f);
    m_resHigh.setFreq(4000.f, 0.5f);
}

// Each gain is a sum of decibels. With the driver offset settled at -3 and knob 6 at 0.75, m_D is
// 3 and the driver's input gain comes to 0 dB, or unity. The tubes add their own input figure, the
// second sag offset and knobs 5 and 7.
void zemaPoweramp::updateGains() {
    // Runs every block: the powers come from the cache while the sag state stands still.
    m_driver.setPreGain(m_db[0](double(m_s0) + m_D));
    m_power[0].setPreGain(m_db[1](double(m_Pa) + m_s1 + m_V7 + m_V5));
    m_power[1].setPreGain(m_db[2](double(m_Pb) + m_s1 + m_V7 + m_V5));
    m_power[0].setPostGain(m_db[3](m_Qa));
    m_power[1].setPostGain(m_db[4](m_Qb));
    m_gainsStale = false;
}

void zemaPoweramp::onParameter(int index, float k) {
    switch (index) {
    case 0: {
        // Only targets change here; stepGains moves the sag and glideLevel the output level, so a
        // new topology comes in gradually.
        const Topology& t = kTopologies[topologyFor(k)];
        m_T0 = t.t0;
        m_T1 = t.t1;
        m_G = t.g;
        break;
    }
    case 2: m_master.setKnob(k); break;
    case 3: {
        const int d = driverFor(k);
        if (d >= 0) {
            const float pre = m_driver.preGain;
            m_driver.poly4SetCurve(d);
            m_driver.setPreGain(pre);
        }
        break;
    }
    case 4:
        // With no tube for this knob value the previous curve and figures stay.
        if (const Designer::PowerTube* t = Designer::powerTubeFor(k)) {
            m_curve = t->curve;
            for (AudioNonLinearCurve& c : m_power) setPowerCurve(c, m_curve);
            m_Pa = m_Pb = t->p;
            m_Qa = m_Qb = t->q;
            m_Ra = t->ra;
            m_Rb = t->rb;
        }
        updateGains();
        break;
    case 5:
        m_V5 = float(18.0 * k - 9.0);
        updateGains();
        break;
    case 6:
        m_D = float(12.0 * k - 6.0);
        updateGains();
        break;
    case 7:
        m_V7 = float(12.0 * k - 6.0);
        updateGains();
        break;
    // Runs from -0.15 to 0.35, with 0.1 at the middle of the knob.
    case 10: m_B = float((double(k) - 0.5) * 0.5 + 0.1); break;
    case 12:
        if (k > 0.5f) {
            m_scaleLow = 9.f;
            m_scaleHigh = 6.f;
        } else {
            m_scaleLow = 6.f;
            m_scaleHigh = 2.f;
        }
        // Knobs 12 and 14 both work out the products, so the result is the same whichever is set
        // last. Normal with knob 14 at 0.5 adds 3 dB low and 1 dB high.
        m_resGainLow = m_scaleLow * param(14);
        m_resGainHigh = m_scaleHigh * param(14);
        break;
    case 13: m_presence.setKnob(k); break;
    case 14:
        m_resGainLow = m_scaleLow * k;
        m_resGainHigh = m_scaleHigh * k;
        break;
    default: break; // 1, 8 and 9 have no function; 11 is read by the kernel
    }
}

std::wstring zemaPoweramp::paramText(int index, float k) const {
    switch (index) {
    case 0: return kTopologies[topologyFor(k)].text;
    case 3: {
        const int d = driverFor(k);
        return d >= 0 ? std::wstring(kDriverTexts[d]) : Designer::tenths(k);
    }
    case 4: return Designer::powerTubeText(k);
    case 6: case 7: return wstringWithFormat(L"%1.1fdB", 12.0 * k - 6.0);
    case 11: return k < 0.5f ? L"Presence: Vintage" : L"Presence: Modern";
    case 12: return k < 0.5f ? L"Resonate: Normal" : L"Resonate: Push";
    default: return Designer::tenths(k);
    }
}

void zemaPoweramp::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] {
        for (int pos = 0; pos < frames; pos += DSPLib::kMaxBlockSize) {
            const int m = std::min(frames - pos, DSPLib::kMaxBlockSize);
            kernel(in[0] + pos, out[0] + pos, m);
        }
    });
}

inline __attribute__((always_inline)) void zemaPoweramp::stepGains(int n) {
    // The sag offsets and the bias move once per 32 frames, counted across blocks.
    const int steps = m_steps.advance(n);
    bool moved = false;
    for (int s = 0; s < steps; ++s) {
        // Each step covers 2% of the distance, so about 50 steps or 1600 frames make up one time
        // constant; the bias at 0.2% takes ten times as long. Rounding to float ends the movement
        // once a step is too small to change the value, and moved then stays false.
        const float s0 = float(m_s0 + 0.02 * (double(m_T0) - m_s0));
        const float s1 = float(m_s1 + 0.02 * (double(m_T1) - m_s1));
        moved |= s0 != m_s0 || s1 != m_s1;
        m_s0 = s0;
        m_s1 = s1;
        m_b = float(m_b + 0.002 * (double(m_B) - m_b));
    }
    // The knobs' figures of the gains are set as they move; once the sag has settled the
    // curves already hold what updateGains would give them.
    if (moved || m_gainsStale) updateGains();
    m_power[0].setBias(m_b);
    m_power[1].setBias(m_b);
}

inline __attribute__((always_inline)) void zemaPoweramp::driver(float* out, int n) {
    driverUp(out, n);
    m_driver.vDSP_poly4BiasProcess(m_a.data, m_a.data, n * m_factor);
}

inline __attribute__((always_inline)) void zemaPoweramp::driverUp(float* out, int n) {
    driverIn(out, n);
    OversampleFrame::up(m_aaUp, m_a.data, m_factor, out, n);
}

inline __attribute__((always_inline)) void zemaPoweramp::driverIn(float* out, int n) {
    m_master.process(out, out, unsigned(n));
    m_presence.process(out, out, unsigned(n));
}

inline __attribute__((always_inline)) void zemaPoweramp::power(float* out, int n) {
    powerTubes(n);
    OversampleFrame::down(m_aaDown, m_a.data, m_factor, out, n);
}

inline __attribute__((always_inline)) void zemaPoweramp::powerTubes(int n) {
    const int n2 = n * m_factor;
    // The flag turns true at 0.5, the same border as in topologyFor, so rows 2 and 3 pass true and
    // rows 0 and 1 false.
    Designer::pushPull(m_power[0], m_power[1], !(param(0) < 0.5f), m_a.data, m_b2.data, n2);
}

inline __attribute__((always_inline)) void zemaPoweramp::front(const float* in, float* out, int n) {
    stepGains(n);
    m_dcIn.DCBlockProcess(in, out, n);
    driver(out, n);
    // From driver to power the signal lives in m_a at the higher rate; out is only written again
    // on the way down.
    m_dcInter.DCBlockProcess(m_a.data, m_a.data, n * m_factor);
    power(out, n);
    m_dcOut.DCBlockProcess(out, out, n);
    m_g = float(Designer::glideLevel(out, n, m_g, m_G, 0.005));
}

// front of this side on inA to a and of the twin on inB to b, their DC blockers side by side.
inline __attribute__((always_inline)) void zemaPoweramp::frontPair(zemaPoweramp& o, const float* inA, float* a,
                                                                   const float* inB, float* b, int n) {
    stepGains(n);
    o.stepGains(n);
    Designer::dcBlockPair(m_dcIn, inA, a, o.m_dcIn, inB, b, n);
    driverIn(a, n);
    o.driverIn(b, n);
    const int na = n * m_factor, nb = n * o.m_factor;
    // The paired routines take one length for both sides, so they need equal factors; otherwise
    // each side runs the same stages alone.
    if (na == nb) {
        OversampleFrame::upTwin(m_aaUp, m_a.data, a, o.m_aaUp, o.m_a.data, b, m_factor, n);
        Designer::poly4Pair(m_driver, m_a.data, o.m_driver, o.m_a.data, na);
        Designer::dcBlockPair(m_dcInter, m_a.data, m_a.data, o.m_dcInter, o.m_a.data, o.m_a.data, na);
        Designer::pushPullPair(m_power[0], m_power[1], !(param(0) < 0.5f), m_a.data, m_b2.data, o.m_power[0],
                               o.m_power[1], !(o.param(0) < 0.5f), o.m_a.data, o.m_b2.data, na);
        OversampleFrame::downTwin(m_aaDown, m_a.data, a, o.m_aaDown, o.m_a.data, b, m_factor, n);
    } else {
        OversampleFrame::up(m_aaUp, m_a.data, m_factor, a, n);
        OversampleFrame::up(o.m_aaUp, o.m_a.data, o.m_factor, b, n);
        m_driver.vDSP_poly4BiasProcess(m_a.data, m_a.data, na);
        o.m_driver.vDSP_poly4BiasProcess(o.m_a.data, o.m_a.data, nb);
        m_dcInter.DCBlockProcess(m_a.data, m_a.data, na);
        o.m_dcInter.DCBlockProcess(o.m_a.data, o.m_a.data, nb);
        power(a, n);
        o.power(b, n);
    }
    Designer::dcBlockPair(m_dcOut, a, a, o.m_dcOut, b, b, n);
    m_g = float(Designer::glideLevel(a, n, m_g, m_G, 0.005));
    o.m_g = float(Designer::glideLevel(b, n, o.m_g, o.m_G, 0.005));
}

void zemaPoweramp::kernel(const float* in, float* out, int n) {
    if (n <= 0) return;
    front(in, out, n);
    // The glides move only their own designs; the filters then run as one cascade.
    m_resLow.step(m_Ra + m_resGainLow);
    m_resHigh.step(m_Rb + m_resGainHigh);
    FiltBiquad* chain[] = {&m_vintage, &m_resLow.filter(), &m_resHigh.filter()};
    // The shelf stands first so that Modern can drop it by starting the chain one entry later.
    const int skip = param(11) < 0.5f ? 0 : 1;
    FiltBiquad::vDSP_processCascade(chain + skip, 3 - skip, out, out, n);
}

// Both channels' instances block for block, their filters after the output level side by side
// when both take the same path.
bool zemaPoweramp::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    // The caller must pass an instance of this same class, as the cast does not check it.
    auto& o = static_cast<zemaPoweramp&>(twin);
    return Designer::twinBlocks(mine, theirs, [&](const float* inA, float* a, const float* inB, float* b, int n) {
        frontPair(o, inA, a, inB, b, n);
        m_resLow.step(m_Ra + m_resGainLow);
        m_resHigh.step(m_Rb + m_resGainHigh);
        o.m_resLow.step(o.m_Ra + o.m_resGainLow);
        o.m_resHigh.step(o.m_Rb + o.m_resGainHigh);
        FiltBiquad* ca[] = {&m_vintage, &m_resLow.filter(), &m_resHigh.filter()};
        FiltBiquad* cb[] = {&o.m_vintage, &o.m_resLow.filter(), &o.m_resHigh.filter()};
        // Each side picks its path from its own knob 11, and the paired cascade needs the same
        // number of filters on both.
        const int ka = param(11) < 0.5f ? 0 : 1, kb = o.param(11) < 0.5f ? 0 : 1;
        if (ka == kb) {
            FiltBiquad::vDSP_processCascadePair(ca + ka, cb + kb, 3 - ka, a, a, b, b, n);
        } else {
            FiltBiquad::vDSP_processCascade(ca + ka, 3 - ka, a, a, n);
            FiltBiquad::vDSP_processCascade(cb + kb, 3 - kb, b, b, n);
        }
    });
}

OV_REGISTER_FX(zemaPoweramp);
