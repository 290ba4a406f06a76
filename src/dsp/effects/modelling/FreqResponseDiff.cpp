/*
 * Measures the long-term spectrum of a tone and derives the FIR that turns a source tone into a
 * target tone. SetMode sets the order: 1 or 3 clears the analysis, process then collects audio,
 * and 2 or 4 captures the peak hold as source or target. Mode 5 derives the filter once both
 * captures exist. process fills m_input and calls analyse whenever 32768 samples are together, so
 * a capture made before that sees only zeros.
 */
#include "dsp/effects/modelling/FreqResponseDiff.h"

#include "dsp/blocks/fft/MinPhaseTransform.h"
#include "dsp/effects/modelling/FIR2Imp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

FreqResponseDiff::FreqResponseDiff()
    : m_window(kFft), m_input(kCapacity, 0.f), m_frame(kFft, 0.f), m_scratch(kBins, 0.f), m_average(kBins, 0.f),
      m_peak(kBins, 0.f), m_source(kBins, 0.f), m_target(kBins, 0.f), m_diff(kBins, 0.f), m_coefs(kBins, 0.f) {
    // The sum, about 0.54 * 4096 = 2212, is the scale between inner and normalised spectra.
    float sum = 0.f;
    for (int n = 0; n < kFft; ++n) {
        m_window[size_t(n)] = float(0.54 - 0.46 * std::cos(2.0 * M_PI * double(n) / double(kFft)));
        sum += m_window[size_t(n)];
    }
    m_windowSum = sum;
    // The transform gets a rectangular window because analyse applies m_window itself; another
    // window here would be applied on top of it.
    m_fftw.status_init(kFft, OVFFTWrapper::kRectangular);
}

void FreqResponseDiff::SetMode(int mode) {
    m_mode = mode;
    switch (mode) {
    case 1:
    case 3: ResetBuf(); break;
    // Both vectors hold kBins values, so this assignment reuses the storage and does not allocate
    // on the audio side.
    case 2: m_source = m_peak; break;
    case 4: m_target = m_peak; break;
    case 5:
        // Without clearing the flag, CalculateAllFilt would return at once and keep the earlier
        // result.
        m_computed = false;
        CalculateAllFilt();
        break;
    default: break;
    }
}

// Clears the running analysis but not m_source and m_target, so the source capture survives while
// the target is measured.
void FreqResponseDiff::ResetBuf() {
    std::fill(m_frame.begin(), m_frame.end(), 0.f);
    std::fill(m_scratch.begin(), m_scratch.end(), 0.f);
    std::fill(m_average.begin(), m_average.end(), 0.f);
    std::fill(m_peak.begin(), m_peak.end(), 0.f);
    std::fill(m_input.begin(), m_input.end(), 0.f);
    m_fill = 0;
}

void FreqResponseDiff::process(const float* samples, int n) {
    if (!samples || n <= 0) return;
    // m_fill stays below kCapacity between calls. With 32000 samples held, a block of 1024 adds
    // 768, starts the analysis and loses its last 256.
    if (m_fill + n < kCapacity) {
        std::memcpy(m_input.data() + m_fill, samples, sizeof(float) * size_t(n));
        m_fill += n;
        return;
    }
    // The block completes the buffer; what it carries beyond is not analysed.
    std::memcpy(m_input.data() + m_fill, samples, sizeof(float) * size_t(kCapacity - m_fill));
    m_fill = 0;
    analyse();
}

void FreqResponseDiff::analyse() {
    std::fill(m_average.begin(), m_average.end(), 0.f);
    for (int f = 0; f < 8; ++f) {
        const float* x = m_input.data() + f * kFft;
        for (int n = 0; n < kFft; ++n) m_frame[size_t(n)] = x[n] * m_window[size_t(n)];
        m_fftw.forward_transform(m_frame.data());
        m_fftw.get_magnitude(m_scratch.data(), kBins); // |X[k]|; bin 0 joins DC and Nyquist
        // A sine of amplitude 1 centred on a bin yields half the window sum, so doubling makes its
        // normalised level 1.
        for (int k = 0; k < kBins; ++k) m_average[size_t(k)] += 2.f * m_scratch[size_t(k)];
    }
    for (int k = 0; k < kBins; ++k) {
        m_average[size_t(k)] /= 8.f;
        // The hold is taken over averages of eight frames, which keeps one loud frame from setting
        // the level alone.
        m_peak[size_t(k)] = std::max(m_peak[size_t(k)], m_average[size_t(k)]);
    }
}

void FreqResponseDiff::CalculateAllFilt() {
    if (m_computed) return;
    derive(m_source.data(), m_target.data(), m_rate, m_windowSum, m_diff.data(), m_coefs.data());
    m_computed = true;
}

// Marks the result as computed, so CalculateAllFilt leaves it alone until mode 5 asks again.
void FreqResponseDiff::setResult(const float* diff, const float* coefs) {
    std::copy(diff, diff + kBins, m_diff.begin());
    std::copy(coefs, coefs + kBins, m_coefs.begin());
    m_computed = true;
}

void FreqResponseDiff::derive(const float* source, const float* target, float rate, float windowSum, float* diff,
                              float* coefs) {
    // The spectra carry the window sum, so the floor must too: 1e-5 becomes about 0.022.
    const float floor = kFloor * windowSum;
    for (int k = 0; k < kBins; ++k) {
        // A silent source bin says nothing about the tone: leave it alone rather than divide by it.
        const float d = source[k] > floor ? target[k] / source[k] : 1.f;
        diff[k] = std::isfinite(d) ? d : 1.f;
    }
    // Whole hertz per bin, rounded down: 44100 / 4096 gives 10, so the band runs from bin 7 to bin
    // 1000. The lower limit of 1 prevents a division by zero at rates below 4096.
    const int b = std::max(1, int(rate) / kFft);
    const int lo = std::min(70 / b, kBins - 1), hi = std::min(10000 / b, kBins - 1);
    float s = 0.f, t = 0.f;
    for (int k = lo; k <= hi; ++k) {
        s += source[k];
        t += target[k];
    }
    // A silent target band would give an infinite level: keep the level instead.
    float g = t > 0.f ? s / t : 1.f;
    // The factor returns the corrected tone to the source's level: sums of 10 for the source and
    // 20 for the target give 0.5.
    if (!std::isfinite(g) || g <= 0.f) g = 1.f;
    std::vector<float> F(kBins), M(kBins), taps(kBins);
    for (int k = 0; k < kBins; ++k) {
        F[size_t(k)] = float(k) / float(kBins);
        M[size_t(k)] = diff[k] * g;
    }
    FIR2Imp().CreatFIR(kBins, F.data(), M.data(), kBins, taps.data());
    std::vector<double> w(taps.begin(), taps.end());
    // If the transform fails, the linear-phase taps are used as they are, with their delay of
    // 1023.5 samples.
    if (r8b::calcMinPhaseTransform(w.data(), kBins, 2, true))
        for (int k = 0; k < kBins; ++k) coefs[k] = float(w[size_t(k)]);
    else
        std::copy(taps.begin(), taps.end(), coefs);
}

void FreqResponseDiff::GetCoefs(float* dst) const { std::copy(m_coefs.begin(), m_coefs.end(), dst); }

void FreqResponseDiff::normalisedOut(const std::vector<float>& v, float* dst) const {
    for (int k = 0; k < kBins; ++k) dst[k] = v[size_t(k)] / m_windowSum;
}

void FreqResponseDiff::normalisedIn(const float* v, std::vector<float>& dst) {
    // Inverse of normalisedOut: spectra set from outside get the window sum back before they are
    // stored.
    for (int k = 0; k < kBins; ++k) dst[size_t(k)] = v[k] * m_windowSum;
}
