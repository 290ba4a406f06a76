#pragma once

#include "dsp/blocks/fft/OVFFTWrapper.h"

#include <vector>

// Long-term average spectra of a source and a target tone and the minimum-phase FIR that turns
// one into the other. Spectra are 2048 bins of a 4096-point Hamming-windowed analysis; inside
// they are unnormalised (the window sum multiplies them), at the interface they are divided by it.
// process() and the captures belong to the audio side and never allocate; derive() allocates
// and belongs on a build thread.
class FreqResponseDiff {
public:
    static constexpr int kFft = 4096;
    static constexpr int kBins = 2048;
    static constexpr int kCapacity = 8 * kFft;
    // Source bins at or below this (normalised) carry no information: their ratio is 1.
    static constexpr float kFloor = 1e-5f;

    FreqResponseDiff();

    // 1 or 3: ResetBuf; 2: peak hold to source; 4: peak hold to target; 5: derive (allocates).
    void SetMode(int mode);
    int mode() const { return m_mode; }
    void ResetBuf();
    void process(const float* samples, int n);
    void CalculateAllFilt();
    void SetSampleRate(float rate) { m_rate = rate; }
    float sampleRate() const { return m_rate; }
    bool computed() const { return m_computed; }

    void GetCoefs(float* dst) const;
    void GetSourceMag(float* dst) const { normalisedOut(m_source, dst); }
    void GetTargetMag(float* dst) const { normalisedOut(m_target, dst); }
    void GetDiffMag(float* dst) const { normalisedOut(m_diff, dst); }
    void SetSourceMag(const float* v) { normalisedIn(v, m_source); }
    void SetTargetMag(const float* v) { normalisedIn(v, m_target); }
    float windowSum() const { return m_windowSum; }

    // Unnormalised spectra, for a caller that derives elsewhere.
    const std::vector<float>& source() const { return m_source; }
    const std::vector<float>& target() const { return m_target; }
    // Takes a derivation made elsewhere (diff and coefficients, kBins each) as this one's result.
    void setResult(const float* diff, const float* coefs);

    // target / source ratio, level factor over about 70 Hz to 10 kHz, FIR design, minimum phase.
    // Inputs unnormalised; diff and coefs get kBins values. Allocates.
    static void derive(const float* source, const float* target, float rate, float windowSum, float* diff,
                       float* coefs);

private:
    void analyse();
    void normalisedOut(const std::vector<float>& v, float* dst) const;
    void normalisedIn(const float* v, std::vector<float>& dst);

    float m_rate = 44100.f;
    int m_mode = 0;
    bool m_computed = false;
    float m_windowSum = 0.f;
    int m_fill = 0;
    std::vector<float> m_window, m_input, m_frame, m_scratch;
    std::vector<float> m_average, m_peak, m_source, m_target, m_diff, m_coefs;
    OVFFTWrapper m_fftw;
};
