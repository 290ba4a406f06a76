#pragma once

#include "dsp/framework/AutoBuffer.h"
#include "platform/vdsp/SplitRealFft.h"
#include "platform/vdsp/vDSP.h"

// Real FFT of power-of-two frames with an analysis window, in plain DFT scale: users see |X[k]|
// and arg X[k]. The spectrum is kept in the packed real layout (bin 0 carries DC in its real part
// and Nyquist in its imaginary part) at twice the DFT; every read and write removes or restores
// that factor. Allocates only in status_init.
class OVFFTWrapper {
public:
    enum WindowKind { kHann = 0, kRectangular = 2 };
    // How the real transforms run: FFTW's real plans, or a complex transform of half the size
    // and a separating pass (about half the work; the results differ by rounding only).
    enum class Method { RealPlan, HalfComplex };

    OVFFTWrapper() = default;
    ~OVFFTWrapper();
    OVFFTWrapper(const OVFFTWrapper&) = delete;
    OVFFTWrapper& operator=(const OVFFTWrapper&) = delete;

    // Size N (a power of two, at least 2) and window kind (0 Hann, 2 rectangular, others all
    // zero). Any other size leaves the wrapper unprepared: transforms do nothing and reads give zeros.
    void status_init(int size, int windowKind, Method method = Method::RealPlan);
    void status_free();
    bool isReady() const { return setup != nullptr; }
    int size() const { return N; }

    // Windows N samples of frame (unchanged) and transforms them.
    void forward_transform(const float* frame) { forward_transform(frame, specRe.data, specIm.data); }
    // The same into another packed spectrum of N/2 + N/2 values (one kept elsewhere).
    void forward_transform(const float* frame, float* re, float* im);
    // out[k] = |X[k]| for k >= 1; bin 0 gives sqrt(DC^2 + Nyquist^2). count is limited to N/2.
    void get_magnitude(float* out, int count) { get_magnitude(specRe.data, specIm.data, out, count); }
    // out[k] = arg X[k] in (-pi, pi]; bin 0 gives atan2(Nyquist, DC).
    void get_phase(float* out, int count) { get_phase(specRe.data, specIm.data, out, count); }
    // get_phase(phase, phaseCount) and get_magnitude(mag, magCount), the bins both cover in one pass.
    void get_phase_and_magnitude(float* phase, int phaseCount, float* mag, int magCount)
    {
        get_phase_and_magnitude(specRe.data, specIm.data, phase, phaseCount, mag, magCount);
    }
    // The same from another packed spectrum. With loose, the phases by
    // vecmath::atan2AndScaledMagnitudeFast (not atan2's bits).
    void get_phase_and_magnitude(const float* re, const float* im, float* phase, int phaseCount, float* mag,
                                 int magCount, bool loose = false);
    // Bins 0..count-1 := magnitude * e^(i phase) in DFT scale; the others keep their values.
    void polar_to_rect(const float* magnitude, const float* phase, int count)
    {
        polar_to_rect(magnitude, phase, count, specRe.data, specIm.data);
    }
    // The same into another packed spectrum of N/2 + N/2 values (one kept elsewhere). With loose,
    // by vecmath::polarToRectFast (not sin's and cos's bits).
    void polar_to_rect(const float* magnitude, const float* phase, int count, float* re, float* im,
                       bool loose = false);
    // Inverse of the spectrum into N samples of out (the spectrum is left as it was).
    void inverse_transform(float* out) { inverse_transform(specRe.data, specIm.data, out); }
    // inverse_transform, then out[i] = w[i] * out[i] + q[i] * wr[-i] for i < L <= N, in one pass;
    // false (nothing done) when unprepared or L is out of range.
    bool inverse_transform_faded(float* out, const float* w, const float* wr, const float* q, int L)
    {
        return inverse_transform_faded(specRe.data, specIm.data, out, w, wr, q, L);
    }
    // The same from another packed spectrum (left as it was).
    void inverse_transform(const float* re, const float* im, float* out);
    bool inverse_transform_faded(const float* re, const float* im, float* out, const float* w, const float* wr,
                                 const float* q, int L);
    // Circular autocorrelation of the last windowed frame into count (normally N) values of out;
    // the Nyquist power is counted at zero frequency. Consumes the spectrum.
    void get_acf(float* out, int count);

    const float* window() const { return windowBuf.data; }
    // The packed spectrum's halves (N/2 values each; null when unprepared), for callers that
    // keep a spectrum and put it back.
    float* spectrumReal() { return specRe.data; }
    float* spectrumImag() { return specIm.data; }
    const float* spectrumReal() const { return specRe.data; }
    const float* spectrumImag() const { return specIm.data; }

private:
    AutoBuffer work;
    AutoBuffer windowBuf;
    int N = 0;
    FFTSetup setup = nullptr;
    SplitRealFft halfFft; // ready only for Method::HalfComplex
    AutoBuffer specRe;
    AutoBuffer specIm;
    int log2N = 0;

    void get_magnitude(const float* re, const float* im, float* out, int count);
    void get_phase(const float* re, const float* im, float* out, int count);
    // For the reads and the inverses, which leave the spectrum as it is.
    static DSPSplitComplex split(const float* re, const float* im)
    {
        return DSPSplitComplex{const_cast<float*>(re), const_cast<float*>(im)};
    }
};
