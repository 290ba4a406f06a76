#pragma once

#include "dsp/blocks/pitch/PvEngine.h"

// Raises the pitch of a mono signal by 0 to 24 semitones: each hop first resamples Hs inputs down
// to 64 samples (raising the pitch) and the phase vocoder stretches them back to Hs. Latency at
// 0 semitones: 960 samples at 44100 Hz.
class PvPitchShiftUp {
public:
    PvPitchShiftUp();

    void setSampleRate(float rate) { m_engine.setSampleRate(rate); }
    float getSampleRate() const { return m_engine.getSampleRate(); }
    // Clamped to 0 .. 24; NaN is refused.
    void setSemitone(float semitone) { m_engine.setSemitone(semitone); }
    float getSemitone() const { return m_engine.getSemitone(); }
    void reset() { m_engine.reset(); }
    void updatePitchShiftStatus() { m_engine.updatePitchShiftStatus(); }
    void process(const float* in, float* out, int n) { m_engine.process(in, out, n); }
    // See pv::Engine::processConverted.
    void processConverted(const float* x, int m, float* out, int n) { m_engine.processConverted(x, m, out, n); }
    // See pv::Engine::inputMatches and processConvertedBy.
    bool inputMatches(const pv::RateIn& converter) const { return m_engine.inputMatches(converter); }
    void processConvertedBy(const pv::RateIn& converter, const float* x, int m, float* out, int n)
    {
        m_engine.processConvertedBy(converter, x, m, out, n);
    }
    // See pv::Engine::allowLooseRounding.
    void allowLooseRounding() { m_engine.allowLooseRounding(); }
    // See pv::Engine::useRealPlans.
    void useRealPlans() { m_engine.useRealPlans(); }
    // See pv::Engine::shareAnalysis: shifters fed the same samples analyse each hop once.
    void shareAnalysis(pv::SharedAnalysis* shared, bool store) { m_engine.shareAnalysis(shared, store); }

    const pv::Engine& engine() const { return m_engine; }

private:
    pv::Engine m_engine;
};
