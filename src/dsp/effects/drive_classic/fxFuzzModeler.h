#pragma once
#include <cstring>

#include "dsp/effects/amps/vintage/VintageAmp.h"
#include "dsp/blocks/analysis/AnalogOctave.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/blocks/pitch/PvPitchShiftUp.h"
#include "dsp/effects/drive_classic/FuzzCircuits.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// Five fuzz circuits with an octave-up voice (a pitch shifter before the circuit, "Modern", or a
// squaring octave after it, "Vintage"), a five-band EQ, a dry/wet mix and a volume.
class fxFuzzModeler : public ParamFx {
public:
    static constexpr int kNoCircuit = -1;

    fxFuzzModeler();
    void onSampleRateChanged() override;
    void reset() override;
    using FxCommon::process;
    void process(float** in, float** out, int n) override;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;
    using ParamFx::getParameterText;
    std::wstring getParameterText(int index) override;

    // Circuit of a knob value: 10 v rounded, 0..4, else none.
    static int circuitFor(float v);
    int circuit() const { return m_circuit; }
    bool octaveOn() const { return m_octaveOn; }
    bool modern() const { return m_modern; }
    bool fuzzOn() const { return m_fuzzOn; }
    float fuzzLevelTarget() const { return m_fuzzLevel.target; }
    float octaveLevelTarget() const { return m_octLevel.target; }
    double dryTarget() const { return m_dryTarget; }
    double wetTarget() const { return m_wetTarget; }
    float eqDb(int band) const { return m_eqDb[band]; }
    const Taper& volume() const { return m_volume; }

protected:
    void onParameter(int index, float value) override;

private:
    struct Level {
        float current = 0.f, target = 0.f;
        float step() { return current += (target - current) * 0.001f; }
        float stepTo(float t) { return current += (t - current) * 0.001f; }
        // True when a step toward t no longer moves it: it then stays put.
        bool settledAt(float t) const { return current + (t - current) * 0.001f == current; }
        // True when a step toward the target gives the same bits: every later step does too.
        bool holds() const {
            const float next = current + (target - current) * 0.001f;
            return std::memcmp(&next, &current, sizeof next) == 0;
        }
    };
    void applyGain(float g);
    void applyBalance(float v);
    void designEq();
    void kernel(const float* in, float* out, int n);
    // kernel's steps, so the two channels' instances can share the serial ones.
    void shiftInput(const float* in, int n);
    bool levelsHeld() const;
    void mixBefore(bool held, int n);
    void runCircuit(int n);
    void finish(bool held, float* out, int n);
    // octaveDone: m_octaveOut already holds the octave of m_work (run for both channels at once).
    void mixAfter(bool held, float* out, int n, bool octaveDone = false);

    bool m_octaveOn = true, m_modern = false, m_fuzzOn = true;
    int m_circuit = 3;
    Taper m_volume;
    AnalogOctave m_octave;
    PvPitchShiftUp m_shifter;
    AutoBuffer m_in, m_work, m_shifted, m_octaveOut;
    Level m_fuzzLevel, m_octLevel, m_dry, m_wet;
    double m_dryTarget = 0.0, m_wetTarget = 1.0;
    FiltBiquad m_shiftLp;
    // EQ in signal order: 600 Hz low shelf, 100, 400 and 2000 Hz peaks, 2000 Hz high shelf.
    // Designed by FiltBiquad and run as its scalar path computes them (double memories), the
    // five sections skewed across register lanes so their recursions overlap.
    Vintage::Chain<5> m_eq;
    float m_eqDb[5] = {0.f, 0.f, 0.f, 0.f, 0.f};
    FuzzCircuits::MaestroFZ1A m_fz1a;
    FuzzCircuits::SiFuzzFace m_si;
    FuzzCircuits::GeFuzzFace m_ge;
    FuzzCircuits::BigMuff m_muff;
    FuzzCircuits::ProCoRat m_rat;
};
