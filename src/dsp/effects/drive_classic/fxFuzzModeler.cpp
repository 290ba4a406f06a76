/*
 * Offers five fuzz circuits with an added octave, a dry/wet mix, a five-band equalizer and volume.
 * In Modern mode a pitch-shifted octave is mixed in ahead of the circuit; in Vintage mode an
 * analog-style octave is made from the circuit's output and mixed in after it. m_work carries the
 * signal between these steps, while m_in keeps the input for the dry mix. processTwin does the
 * same work as kernel for two instances at once, so a change to the order of steps in one must be
 * repeated in the other.
 */
#include "dsp/effects/drive_classic/fxFuzzModeler.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Switches are on above 0.5; 0.5 itself is off.
int upperAbove(float v) { return v > 0.5f ? 1 : 0; }
const wchar_t* const kOctaveText[] = {L"Octave OFF", L"Octave ON"};
const wchar_t* const kModeText[] = {L"Vintage", L"Modern"};
const wchar_t* const kFuzzText[] = {L"FUZZ OFF", L"FUZZ ON"};
const wchar_t* const kCircuitNames[] = {L"60's Vintage", L"Muffin", L"Si Fuzz", L"Ge Fuzz", L"Blackbox", L"empty"};
// The five circuits at item x 0.1, and 0.5 for none: every value from 0.45 up selects none.
constexpr float kCircuitValues[] = {0.f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
// Turns a knob value into an index for the name list: 0.3 gives item 3, and the no-circuit result
// maps to item 5, the last entry.
int circuitItem(float v) {
    const int c = fxFuzzModeler::circuitFor(v);
    return c == fxFuzzModeler::kNoCircuit ? 5 : c;
}

std::wstring balanceText(float v) {
    return wstringWithFormat(L"Fuzz %1.0f%% Oct %1.0f%%", 100.0 - 100.0 * double(v), 100.0 * double(v));
}
double eqGainDb(float v) { return 24.0 * double(v) - 12.0; }
std::wstring eqText(float v) { return wstringWithFormat(L"%1.1f dB", eqGainDb(v)); }
// Both parts are full at the centre and one fades towards each end: 0.25 gives dry 1 and wet 0.5,
// while 0.75 gives dry 0.5 and wet 1.
void mixTargets(float v, double& dry, double& wet) {
    const double d = v;
    if (d <= 0.5) {
        wet = 2.0 * d;
        dry = 1.0;
    } else {
        wet = 1.0;
        dry = 1.0 - 2.0 * (d - 0.5);
    }
}
std::wstring mixText(float v) {
    double dry, wet;
    mixTargets(v, dry, wet);
    return wstringWithFormat(L"Dry %1.0f%%  Wet %1.0f%%", dry * 100.0, wet * 100.0);
}

const DSPLib::ParamSpec kParams[] = {
    DSPLib::choice(L"0", 1.f, DSPLib::kOffOn, kOctaveText, 0, nullptr, upperAbove),
    DSPLib::choice(L"1", 0.f, DSPLib::kOffOn, kModeText, 0, nullptr, upperAbove),
    DSPLib::knob(L"2", 0.5f),
    DSPLib::knob(L"3", 0.2f, 0, balanceText),
    DSPLib::choice(L"4", 0.3f, kCircuitValues, kCircuitNames, 0, nullptr, circuitItem),
    DSPLib::choice(L"5", 1.f, DSPLib::kOffOn, kFuzzText, 0, nullptr, upperAbove),
    DSPLib::knob(L"6", 0.5f, 0, eqText),
    DSPLib::knob(L"7", 0.5f, 0, eqText),
    DSPLib::knob(L"8", 0.5f, 0, eqText),
    DSPLib::knob(L"9", 0.5f, 0, eqText),
    DSPLib::knob(L"10", 0.5f, 0, eqText),
    DSPLib::knob(L"11", 1.f, 0, mixText),
    DSPLib::knob(L"12", 0.3f),
};
} // namespace

fxFuzzModeler::fxFuzzModeler() : ParamFx(kParams) {
    m_volume.setType(3);
    m_octave.setType(1);
    // Each buffer holds one block of kMaxBlockSize samples, which is why longer input is split
    // before it reaches kernel.
    for (AutoBuffer* b : {&m_in, &m_work, &m_shifted, &m_octaveOut}) b->resizeTo(DSPLib::kMaxBlockSize);
    onSampleRateChanged();
    applyDefaults();
}

int fxFuzzModeler::circuitFor(float v) {
    // NaN is caught first because clamp would pass it through, and lround has no defined result
    // for it.
    const float c = std::isnan(v) ? 0.f : std::clamp(v, 0.f, 1.f);
    // lround takes halves away from zero: 0.44 gives 4, the last circuit, while 0.45 gives 4.5,
    // then 5, and so none.
    const long i = std::lround(10.f * c);
    return i <= 4 ? int(i) : kNoCircuit;
}

void fxFuzzModeler::onSampleRateChanged() {
    const float rate = dspRate();
    m_octave.setType(1);
    m_octave.setSampleRate(rate); // the octave's filters follow the rate like everything else
    m_shifter.setSampleRate(rate);
    m_shifter.reset();
    // Twelve semitones up doubles the pitch, one octave.
    m_shifter.setSemitone(12.f);
    m_shiftLp.setLP(0.f, 2400.f, 0.7f);
    // The equalizer's coefficients depend on the rate, so they are worked out again from the
    // stored gains.
    designEq();
    m_fz1a.onSampleRateChanged();
    m_si.onSampleRateChanged();
    m_ge.onSampleRateChanged();
    m_muff.onSampleRateChanged();
    m_rat.onSampleRateChanged();
}

void fxFuzzModeler::designEq() {
    using Vintage::Kind;
    m_eq.setOne(0, {Kind::LS, m_eqDb[0], 600.f, 4.f});
    m_eq.setOne(1, {Kind::PK, m_eqDb[1], 100.f, 1.f});
    m_eq.setOne(2, {Kind::PK, m_eqDb[2], 400.f, 1.5f});
    m_eq.setOne(3, {Kind::PK, m_eqDb[3], 2000.f, 1.5f});
    m_eq.setOne(4, {Kind::HS, m_eqDb[4], 2000.f, 4.f});
}

// Only the selected circuit receives the gain. The others keep their old setting until they are
// selected, when onParameter applies the knob again.
void fxFuzzModeler::applyGain(float g) {
    switch (m_circuit) {
    case 0: m_fz1a.setGain(g); break;
    case 1:
        m_muff.g = g;
        m_muff.setPreGainTarget(FuzzCircuits::BigMuff::preGainFor(g));
        break;
    case 2: m_si.setGain(g); break;
    case 3: m_ge.setGain(g); break;
    case 4: m_rat.setGain(g); break;
    default: break;
    }
}

void fxFuzzModeler::applyBalance(float v) {
    if (v < 0.5f) {
        m_fuzzLevel.target = 1.f;
        m_octLevel.target = 2.f * v;
    } else {
        m_fuzzLevel.target = 1.f - 2.f * (v - 0.5f);
        m_octLevel.target = 1.f;
    }
}

void fxFuzzModeler::onParameter(int index, float v) {
    switch (index) {
    case 0: m_octaveOn = v > 0.5f; break;
    case 1: m_modern = v > 0.5f; break;
    case 2: applyGain(v); break;
    case 3: applyBalance(v); break;
    case 4:
        // The new circuit must be stored first, because applyGain chooses where to send the gain
        // by m_circuit.
        m_circuit = circuitFor(v);
        applyGain(param(2));
        applyBalance(param(3));
        break;
    case 5: m_fuzzOn = v > 0.5f; break;
    case 6: case 7: case 8: case 9: case 10:
        // Knobs 6..10 are the low shelf, the three peaks and the high shelf, in m_eq's order.
        m_eqDb[index - 6] = float(eqGainDb(v));
        designEq();
        break;
    // Stores targets only; mixAfter moves the actual levels towards them.
    case 11: mixTargets(v, m_dryTarget, m_wetTarget); break;
    case 12: m_volume.setKnob(v); break;
    default: break;
    }
}

std::wstring fxFuzzModeler::getParameterText(int index) {
    // An index outside the parameter list gets a fixed text and never reaches the base class.
    if (index < 0 || index >= getNumParameters()) return L"empty";
    return ParamFx::getParameterText(index);
}

void fxFuzzModeler::reset() {
    // The mix fades in again from silence; the signal memories start afresh, so a power cycle
    // sounds like a new pedal.
    m_fuzzLevel.current = m_octLevel.current = m_dry.current = m_wet.current = 0.f;
    m_shifter.reset();
    m_octave.reset();
    m_shiftLp.clearState();
    m_eq.clear();
    m_fz1a.clear();
    m_si.clear();
    m_ge.clear();
    m_muff.clear();
    m_rat.clear();
}

void fxFuzzModeler::process(float** in, float** out, int n) {
    processWithFade(in, out, n, 1, [&] {
        // Long blocks are cut into pieces that fit the work buffers. With a limit of 512, for
        // instance, 1200 samples would run as 512, 512 and 176.
        for (int off = 0; off < n; off += DSPLib::kMaxBlockSize)
            kernel(in[0] + off, out[0] + off, std::min(DSPLib::kMaxBlockSize, n - off));
    });
}

void fxFuzzModeler::kernel(const float* in, float* out, int n) {
    shiftInput(in, n);
    {
        // The gain and the low-pass in one pass (process's recursion, so the same bits).
        float* shifted = m_shifted.data;
        // The loop filters through a local run object, and keep hands its state back. Without
        // keep, the next block would start from an outdated filter history.
        FiltBiquad::Run lp = m_shiftLp.run();
        for (int i = 0; i < n; ++i) shifted[i] = lp(shifted[i] * 1.5f);
        m_shiftLp.keep(lp);
    }
    // Read once, before any level moves, and used by both mixing steps. At most one of them steps
    // the fuzz and octave levels in a block: mixBefore in Modern mode, mixAfter in Vintage mode.
    const bool held = levelsHeld();
    mixBefore(held, n);
    runCircuit(n);
    finish(held, out, n);
}

// Both channels' instances block for block; the shifted low-passes and the fuzz faces'
// recursions of the two run in one loop each.
bool fxFuzzModeler::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    // The cast is unchecked, so the caller must pass another fxFuzzModeler.
    auto& o = static_cast<fxFuzzModeler&>(twin);
    const int n = mine.iSamples;
    // Refuses empty or unequal blocks before touching any state, so on false neither instance has
    // advanced.
    if (n < 1 || theirs.iSamples != n) return false;
    for (int off = 0; off < n; off += DSPLib::kMaxBlockSize) {
        const int m = std::min(DSPLib::kMaxBlockSize, n - off);
        const float* inA = mine.ppIn[0] + off;
        const float* inB = theirs.ppIn[0] + off;
        float* outA = mine.ppOut[0] + off;
        float* outB = theirs.ppOut[0] + off;
        // Both inputs are copied before either output is written for this piece, so processing in
        // place works for both channels.
        shiftInput(inA, m);
        o.shiftInput(inB, m);
        {
            float* sa = m_shifted.data;
            float* sb = o.m_shifted.data;
            FiltBiquad::Run lpA = m_shiftLp.run(), lpB = o.m_shiftLp.run();
            for (int i = 0; i < m; ++i) {
                sa[i] = lpA(sa[i] * 1.5f);
                sb[i] = lpB(sb[i] * 1.5f);
            }
            m_shiftLp.keep(lpA);
            o.m_shiftLp.keep(lpB);
        }
        const bool heldA = levelsHeld(), heldB = o.levelsHeld();
        mixBefore(heldA, m);
        o.mixBefore(heldB, m);
        // The paired loop needs both instances on the same fuzz face circuit, 2 or 3. Any other
        // combination runs the two circuits one after the other.
        if (m_circuit == o.m_circuit && (m_circuit == 2 || m_circuit == 3)) {
            // The cast to the shared base gives both arms of the conditional one type, so the
            // reference binds to the real member and its state advances in place.
            FuzzCircuits::FuzzFace& fa = m_circuit == 2 ? static_cast<FuzzCircuits::FuzzFace&>(m_si) : m_ge;
            FuzzCircuits::FuzzFace& fb = m_circuit == 2 ? static_cast<FuzzCircuits::FuzzFace&>(o.m_si) : o.m_ge;
            FuzzCircuits::FuzzFace::processPair(fa, m_work.data, m_work.data, fb, o.m_work.data, o.m_work.data, m);
        } else {
            runCircuit(m);
            o.runCircuit(m);
        }
        // The octaves run as a pair only if both instances are in Vintage mode with the octave on.
        // Otherwise the flag is false and mixAfter runs the octave for whichever instance needs
        // it.
        const bool octaves = m_octaveOn && !m_modern && o.m_octaveOn && !o.m_modern;
        if (octaves)
            AnalogOctave::processPair(m_octave, m_work.data, m_octaveOut.data, o.m_octave, o.m_work.data,
                                      o.m_octaveOut.data, m);
        // Passing the flag on stops mixAfter from running the octave a second time, which would
        // advance its filters twice for one block.
        mixAfter(heldA, outA, m, octaves);
        o.mixAfter(heldB, outB, m, octaves);
        // The two EQs in one pass, so their recursions overlap (each its own process()'s bits).
        Vintage::Chain<5>::processPair(m_eq, o.m_eq, outA, outA, outB, outB, m);
        // Volume comes last, after the equalizer, as it does in finish.
        m_volume.process(outA, outA, unsigned(m));
        o.m_volume.process(outB, outB, unsigned(m));
    }
    return true;
}

void fxFuzzModeler::shiftInput(const float* in, int n) {
    float* x = m_in.data;
    std::memcpy(x, in, sizeof(float) * size_t(n)); // the input stays for the dry mix, in place too
    // The shifter runs whatever the switches, so its history is current when Modern comes on.
    m_shifter.process(x, m_shifted.data, n);
}

// Glides a step leaves exactly where they are (bit for bit) are constants for the block.
bool fxFuzzModeler::levelsHeld() const { return m_fuzzLevel.holds() && m_octLevel.holds(); }

// Fills m_work with the circuit's input. The octave is included only in Modern mode; otherwise the
// plain input goes through, and neither balance level moves here.
void fxFuzzModeler::mixBefore(bool held, int n) {
    const float* x = m_in.data;
    const float* shifted = m_shifted.data;
    float* work = m_work.data;
    if (m_octaveOn && m_modern) {
        if (held) {
            const float f = m_fuzzLevel.current, o = m_octLevel.current;
            for (int i = 0; i < n; ++i) work[i] = f * x[i] + o * shifted[i];
        } else {
            // While a level is gliding, step must run exactly once per sample for each of the two,
            // or the glide would change speed.
            for (int i = 0; i < n; ++i) work[i] = m_fuzzLevel.step() * x[i] + m_octLevel.step() * shifted[i];
        }
    } else {
        std::memcpy(work, x, sizeof(float) * size_t(n));
    }
}

void fxFuzzModeler::runCircuit(int n) {
    float* work = m_work.data;
    switch (m_circuit) {
    case 0: m_fz1a.process(work, work, n); break;
    case 1: m_muff.process(work, work, n); break;
    case 2: m_si.process(work, work, n); break;
    case 3: m_ge.process(work, work, n); break;
    case 4: m_rat.process(work, work, n); break;
    // With no circuit selected, m_work is left as it is, so the wet path carries the unfuzzed
    // signal.
    default: break;
    }
}

// The closing steps for a single instance; processTwin calls mixAfter itself so that it can run
// both equalizers together.
void fxFuzzModeler::finish(bool held, float* out, int n) {
    mixAfter(held, out, n);
    m_eq.process(out, n);
    m_volume.process(out, out, unsigned(n));
}

// The octave and the dry/wet mix into out (finish before its EQ and volume).
void fxFuzzModeler::mixAfter(bool held, float* out, int n, bool octaveDone) {
    const float* x = m_in.data;
    float* work = m_work.data;
    // With the octave switched off this block is skipped, so the balance knob has no effect and
    // the circuit's output goes on at full level.
    if (m_octaveOn && !m_modern) {
        float* oct = m_octaveOut.data;
        // The octave is made from the circuit's output, before work is overwritten by the mix
        // below. Unlike the shifter, it advances only in Vintage mode.
        if (!octaveDone) m_octave.process(work, oct, n);
        if (held) {
            const float f = m_fuzzLevel.current, o = m_octLevel.current;
            for (int i = 0; i < n; ++i) work[i] = f * work[i] + o * oct[i];
        } else {
            for (int i = 0; i < n; ++i) work[i] = m_fuzzLevel.step() * work[i] + m_octLevel.step() * oct[i];
        }
    }

    // Switching the fuzz off only sends the wet target to zero; the dry target stays where the mix
    // knob put it. At mix 0.5, the wet part fades from 1 to 0 while dry stays at 1.
    const float dryT = float(m_dryTarget), wetT = m_fuzzOn ? float(m_wetTarget) : 0.f;
    // Both levels must have arrived before the constant loop is used; if one is still moving, both
    // are stepped per sample.
    if (m_dry.settledAt(dryT) && m_wet.settledAt(wetT)) {
        const float d = m_dry.current, w = m_wet.current;
        // The dry part is read from m_in, not from the caller's input, which out may already have
        // overwritten.
        for (int i = 0; i < n; ++i) out[i] = d * x[i] + w * work[i];
    } else {
        for (int i = 0; i < n; ++i) out[i] = m_dry.stepTo(dryT) * x[i] + m_wet.stepTo(wetT) * work[i];
    }
}

OV_REGISTER_FX(fxFuzzModeler);
