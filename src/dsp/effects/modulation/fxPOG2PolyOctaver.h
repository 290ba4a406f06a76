#pragma once
#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/blocks/pitch/PvSmoothAttack.h"
#include "dsp/effects/modulation/ModulationUtil.h"
#include "dsp/effects/modulation/Octavers.h"

// Polyphonic octaver: two octaves down to two up around the dry signal, a spectral slow
// attack, a switchable low-pass and a chorus-like detune voice.
class fxPOG2PolyOctaver : public ParamFx {
public:
    static constexpr int kChunk = modfx::kPvChunk;
    static constexpr int kLine = 10000;

    fxPOG2PolyOctaver();
    void onSampleRateChanged() override;
    // A power cycle gives a fresh octaver: voices, attack and detune line empty.
    void reset() override;
    void process(const ProcessParam& p) override;
    void capability(FxCapability& cap) override { cap.mode = 2; }

    // Off: the swell never waits while the attack is at 0 (tests compare against it).
    static inline bool s_deferSwell = true;

    int mode() const { return m_mode; }
    float q() const { return m_q; }
    float attackGain() const { return m_attackGain; }
    float lastDelay() const { return m_delay; }

protected:
    void onParameter(int index, float value) override;

private:
    void runChunk(const float* in, float* out);
    // The chunker's run over a host block (x may be y).
    void chunked(const float* x, float* y, int n);
    // The detune sweep's depth glide and clock over n samples, without the sweep itself.
    void advanceSweep(int n);
    void designLowPasses();

    modfx::PvChunker m_chunker;
    float m_dry[kChunk] = {};
    float m_voice[4][kChunk] = {}; // -24, -12, +12, +24
    float m_attacked[kChunk] = {};
    float m_level[5] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    PvPitchShiftDn m_dn12, m_dn24;
    // The four shifters see the same samples and are reset together: one conversion to their
    // internal rate serves them all.
    pv::RateIn m_rateIn;
    // Both down-shifters see the same input: the -24 one's analysis of each hop serves the -12 one.
    pv::SharedAnalysis m_dnAnalysis;
    PvPitchShiftUp m_up12, m_up24;
    int m_mode = 0;
    float m_line[kLine] = {};
    float m_depthTarget = 0.f;
    int m_write = 0;
    float m_centre = 100.f;
    double m_depth = 0.0;
    float m_delay = 0.f;
    int m_counter = 0;
    FiltBiquad m_lp[5];
    // The memories of the voices' low-passes (m_lp[1..4], voice k through m_lp[1 + k]), which
    // run side by side in the lanes of one register.
    BiquadLanes::Memory m_voiceMem[4];
    float m_q = 0.7f;
    PvSmoothAttack m_attack;
    float m_attackGain = 1.f;
};
