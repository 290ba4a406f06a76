/*
 * Runs a mono power-amp stage in pieces of at most kMaxBlockSize samples: kernel steps the gains,
 * blocks DC, applies the master, then hands over to the stage's own filters on either side of the
 * doubled-rate tube section. Topology and bias setters leave targets that stepGains approaches a
 * little at a time, while reset jumps straight to them. processTwin carries two instances through
 * the same chain, so a change to the order in kernel has to be made there too. m_a and m_b hold
 * the doubled-rate signal between the tube steps.
 */
#include "dsp/effects/amps_designer/DesignerPowerBase.h"

#include <algorithm>
#include <cmath>

#include "dsp/blocks/resample/OversampleFrame.h"
#include "dsp/effects/amps_designer/DesignerTubeLanes.h"

namespace Designer {
namespace {
// setPowerTube copies p and q to both the a and b members but keeps ra and rb apart: the 0.001 row
// gives m_Pa and m_Pb 3, m_Ra 0 and m_Rb -3.
const PowerTube kPowerTubes[] = {{0.f, 2, 0, 0, 0, 0, L"Tube Type: 6L6GB"},   {0.001f, 3, 3, -3, 0, -3, L"Tube Type: 6V6GT"},
                                 {0.002f, 1, 3, 0, 3, 3, L"Tube Type: EL 34"},  {0.003f, 0, 3, 0, 0, 3, L"Tube Type: EL 84"},
                                 {0.004f, 4, 3, 0, 0, -1, L"Tube Type: 6550"}, {0.005f, 5, 0, 0, 0, 0, L"Tube Type: KT88"}};
} // namespace
const PowerTube* powerTubeFor(float k) {
    // The match is exact float equality: 0.002f finds the third row, while 0.5f finds none and
    // yields null, which callers have to test for.
    for (const PowerTube& t : kPowerTubes)
        if (k == t.code) return &t;
    return nullptr;
}
std::wstring powerTubeText(float k) {
    if (const PowerTube* t = powerTubeFor(k)) return t->text;
    return tenths(k);
}
} // namespace Designer

DesignerPowerBase::DesignerPowerBase(std::span<const DSPLib::ParamSpec> table, bool glidePerBlock, double levelGlide)
    : ParamFx(table), m_perBlock(glidePerBlock), m_levelGlide(levelGlide) {
    // Two samples per input sample, because the tube section runs at twice the rate.
    m_a.assign(size_t(DSPLib::kMaxBlockSize) * 2, 0.f);
    m_b.assign(size_t(DSPLib::kMaxBlockSize) * 2, 0.f);
    m_driver.setBias(0.12328f);
    m_driver.poly4SetCurve(0);
    for (AudioNonLinearCurve& t : m_power) {
        // Pre-gain and bias here are starting values; updateGains and stepGains overwrite them.
        t.rationalSetCurve(2); // the code-0 tube until a code is set
        t.setPreGain(31.622776f);
        t.setBias(0.205f);
    }
}

// Calls the pure virtual designOwn, so it cannot run from this base constructor; the stage has to
// exist first.
void DesignerPowerBase::onSampleRateChanged() {
    OversampleFrame::setFactor(m_aaUp, m_aaDown, 2);
    m_dcIn.DCBlockSetFc(20.f);
    // This blocker sees the doubled-rate signal, so its corner is given halved, as 10.
    m_dcInter.DCBlockSetFc(20.f / 2.f);
    m_dcOut.DCBlockSetFc(20.f);
    m_resLow.setFreq(92.f, 1.f);
    m_resHigh.setFreq(4000.f, 0.5f);
    designOwn();
}

// A value that is no tube code keeps the current tube and offsets, but the gains are still
// refreshed.
void DesignerPowerBase::setPowerTube(float k) {
    if (const Designer::PowerTube* t = Designer::powerTubeFor(k)) {
        m_tube = t;
        for (AudioNonLinearCurve& c : m_power) c.rationalSetCurve(t->curve);
        m_Pa = m_Pb = t->p;
        m_Qa = m_Qb = t->q;
        m_Ra = t->ra;
        m_Rb = t->rb;
    }
    updateGains();
}

void DesignerPowerBase::setDriverCurve(int curve) { m_driver.poly4SetCurve(curve); }

void DesignerPowerBase::updateGains() {
    const Gains g = gains();
    // Runs every block: the powers come from the cache while the sag state stands still.
    m_driver.setPreGain(m_db[0](g.driver));
    // Each gain keeps its own m_db slot, so one moving value does not disturb another's cached
    // power.
    m_power[0].setPreGain(m_db[1](g.in1));
    m_power[1].setPreGain(m_db[2](g.in2));
    m_power[0].setPostGain(m_db[3](g.out1));
    m_power[1].setPostGain(m_db[4](g.out2));
    m_gainsStale = false;
}

void DesignerPowerBase::reset() {
    m_aaUp.clearHistory();
    m_aaDown.clearHistory();
    m_dcIn.clearState();
    m_dcInter.clearState();
    m_dcOut.clearState();
    // The glides jump to their targets before updateGains, so the stage's gains() already sees the
    // settled sag.
    m_s0 = m_T0;
    m_s1 = m_T1;
    m_b0 = m_B;
    m_g = m_G;
    m_steps = Designer::Every32();
    clearOwn();
    updateGains();
}

void DesignerPowerBase::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] {
        for (int pos = 0; pos < frames; pos += DSPLib::kMaxBlockSize)
            kernel(in[0] + pos, out[0] + pos, std::min(frames - pos, DSPLib::kMaxBlockSize));
    });
}

inline __attribute__((always_inline)) void DesignerPowerBase::stepGains(int n) {
    // Sag offsets and bias: once per block, or once per 32 frames counted across blocks.
    const int steps = m_perBlock ? 1 : m_steps.advance(n);
    bool moved = false;
    for (int s = 0; s < steps; ++s) {
        // Each step covers 2% of the remaining distance: from 0 towards -3 the first lands on
        // -0.06. Rounding to float ends the glide, since at some point a step no longer changes
        // the value and moved stays false.
        const float s0 = float(m_s0 + 0.02 * (double(m_T0) - m_s0));
        const float s1 = float(m_s1 + 0.02 * (double(m_T1) - m_s1));
        moved |= s0 != m_s0 || s1 != m_s1;
        m_s0 = s0;
        m_s1 = s1;
        m_b0 = float(m_b0 + 0.002 * (double(m_B) - m_b0));
    }
    // Every other figure of the gains is set with a call of its own; once the sag has settled
    // the curves already hold what updateGains would give them.
    if (moved || m_gainsStale) updateGains();
    // The bias glides ten times slower than the sag and is not part of updateGains, so it is set
    // on every call, whether or not the sag moved.
    m_power[0].setBias(m_b0);
    m_power[1].setBias(m_b0);
}

inline __attribute__((always_inline)) void DesignerPowerBase::front(const float* in, float* out, int n) {
    stepGains(n);
    m_dcIn.DCBlockProcess(in, out, n);
    m_master.process(out, out, unsigned(n));
}

inline __attribute__((always_inline)) void DesignerPowerBase::driver(const float* out, int n) {
    float* a = m_a.data();
    OversampleFrame::up(m_aaUp, a, 2, out, n);
    m_driver.vDSP_poly4BiasProcess(a, a, n * 2);
}

inline __attribute__((always_inline)) void DesignerPowerBase::power(float* out, int n) {
    powerTubes(n);
    OversampleFrame::down(m_aaDown, m_a.data(), 2, out, n);
}

inline __attribute__((always_inline)) void DesignerPowerBase::powerTubes(int n) {
    const int n2 = n * 2;
    // m_b is the second working buffer; the result is left in m_a, where the way down reads it.
    Designer::pushPull(m_power[0], m_power[1], pushPull(), m_a.data(), m_b.data(), n2);
}

inline __attribute__((always_inline)) void DesignerPowerBase::tubes(float* out, int n) {
    driver(out, n);
    m_dcInter.DCBlockProcess(m_a.data(), m_a.data(), n * 2);
    power(out, n);
    m_dcOut.DCBlockProcess(out, out, n);
    m_g = float(Designer::glideLevel(out, n, m_g, m_G, m_levelGlide));
}

// Both channels' instances block for block, their filters before and after the tubes side by
// side where the stage has such a form.
bool DesignerPowerBase::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    // The cast is unchecked: twin must be an instance of the same stage.
    auto& o = static_cast<DesignerPowerBase&>(twin);
    return Designer::twinBlocks(mine, theirs, [&](const float* inA, float* a, const float* inB, float* b, int n) {
        // The DC blockers' recursions of the two sides side by side.
        stepGains(n);
        // Both sides step before any audio is touched, just as front does for one.
        o.stepGains(n);
        Designer::dcBlockPair(m_dcIn, inA, a, o.m_dcIn, inB, b, n);
        m_master.process(a, a, unsigned(n));
        o.m_master.process(b, b, unsigned(n));
        beforeTubesPair(o, a, b, n);
        OversampleFrame::upTwin(m_aaUp, m_a.data(), a, o.m_aaUp, o.m_a.data(), b, 2, n);
        Designer::poly4Pair(m_driver, m_a.data(), o.m_driver, o.m_a.data(), n * 2);
        Designer::dcBlockPair(m_dcInter, m_a.data(), m_a.data(), o.m_dcInter, o.m_a.data(), o.m_a.data(), n * 2);
        Designer::pushPullPair(m_power[0], m_power[1], pushPull(), m_a.data(), m_b.data(), o.m_power[0],
                               o.m_power[1], o.pushPull(), o.m_a.data(), o.m_b.data(), n * 2);
        OversampleFrame::downTwin(m_aaDown, m_a.data(), a, o.m_aaDown, o.m_a.data(), b, 2, n);
        Designer::dcBlockPair(m_dcOut, a, a, o.m_dcOut, b, b, n);
        m_g = float(Designer::glideLevel(a, n, m_g, m_G, m_levelGlide));
        o.m_g = float(Designer::glideLevel(b, n, o.m_g, o.m_G, o.m_levelGlide));
        afterTubesPair(o, a, b, n);
    });
}

// An empty piece returns before stepGains, so it does not advance the glides.
void DesignerPowerBase::kernel(const float* in, float* out, int n) {
    if (n <= 0) return;
    front(in, out, n);
    beforeTubes(out, n);
    tubes(out, n);
    afterTubes(out, n);
}
