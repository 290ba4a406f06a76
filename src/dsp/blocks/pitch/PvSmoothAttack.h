#pragma once

#include "dsp/blocks/pitch/PvEngine.h"
#include "dsp/framework/AutoBuffer.h"

// Softens onsets bin by bin: the phases of the input spectrum are kept and each bin's magnitude is
// replaced by an envelope that rises toward the input at the attack rate and falls toward 1e-6 at
// the decay rate, once per hop of 64 samples (1.45 ms). The pitch never changes. Latency: 960
// samples at 44100 Hz.
class PvSmoothAttack : private pv::Engine::Hook {
public:
    PvSmoothAttack();
    PvSmoothAttack(const PvSmoothAttack&) = delete;
    PvSmoothAttack& operator=(const PvSmoothAttack&) = delete;

    void setSampleRate(float rate);
    float getSampleRate() const { return m_engine.getSampleRate(); }
    // The swell never shifts: every value stores 0.
    void setSemitone(float) {}
    float getSemitone() const { return 0.0f; }
    // Fractions per hop, clamped to 0 .. 1; NaN is refused.
    void setAttack(float attack);
    float getAttack() const { return m_attack; }
    void setDecay(float decay);
    float getDecay() const { return m_decay; }
    void reset();
    void process(const float* in, float* out, int n) { m_engine.process(in, out, n); }
    // For owners that sometimes ignore the output: while deferred the envelope still follows
    // the input but nothing is resynthesised (the output is silence); resuming gives exactly
    // what an engine that never stopped would give. allowDeferral allocates: call it first.
    void allowDeferral() { m_engine.allowDeferral(); }
    void setDeferred(bool deferred) { m_engine.setDeferred(deferred); }
    // See pv::Engine::allowLooseRounding.
    void allowLooseRounding() { m_engine.allowLooseRounding(); }
    // Frames found in shared (analysed by engines fed the same samples) are taken from it.
    void shareAnalysis(pv::SharedAnalysis* shared) { m_engine.shareAnalysis(shared, false); }
    // As pv::Engine's of the same names: an owner's conversion of the same samples, taken when
    // its converter was in the swell's state (n <= pv::kMaxHostBlock).
    bool inputMatches(const pv::RateIn& converter) const { return m_engine.inputMatches(converter); }
    void processConvertedBy(const pv::RateIn& converter, const float* x, int m, float* out, int n)
    {
        m_engine.processConvertedBy(converter, x, m, out, n);
    }

    const float* envelope() const { return m_envelope.data; }
    const pv::Engine& engine() const { return m_engine; }

private:
    const float* onSpectrum(pv::Engine& engine) override;

    pv::Engine m_engine;
    AutoBuffer m_envelope;
    float m_attack = 1.0f;
    float m_decay = 0.1f;
};
