#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/effects/mastering/MasteringCommon.h"
#include "dsp/framework/ParamFx.h"

#include <vector>

// Stereo picture: bass below a corner summed to mono, a mid/side width matrix, a pan per input
// channel, polarity, swap and mono. The matrix keeps its 0.707 factor on the way out, so a signal
// equal in both channels leaves it 3 dB louder (stored settings rely on that level).
class StereoImagingDSP {
public:
    StereoImagingDSP();

    void SetGain(float left, float right);
    void SetPan(float left, float right);
    void SetPhaseInversion(bool left, bool right) { m_invL = left, m_invR = right; }
    void SetMonoStereo(bool mono) { m_mono = mono; }
    void SetFlipChannel(bool swap) { m_swap = swap; }
    void SetStereoWidth(float w);
    void SetMonoFilterFreq(float f);
    // in and out may be the same buffers; n at most DSPLib::kMaxBlockSize.
    void Process(float** in, float** out, int n);
    void ClearBuf();

    float sideGain() const { return m_side; }
    float midGain() const { return m_mid; }
    float panLeft() const { return m_panL; }
    float panRight() const { return m_panR; }
    float monoFilterFreq() const { return m_bassHz; }

private:
    float m_gainL = 1.f, m_gainR = 1.f;
    float m_panL = -1.f, m_panR = 1.f;
    bool m_invL = false, m_invR = false, m_swap = false, m_mono = false;
    float m_side = 0.f, m_mid = 1.f;
    FiltBiquad m_lpL, m_lpR;
    std::vector<float> m_lowL, m_lowR, m_copyL, m_copyR;
    float m_bassHz = 0.f;
};

class fxStereoImaging : public ParamFx {
public:
    static constexpr int kParams = 8;

    fxStereoImaging();

    void onSampleRateChanged() override;
    void reset() override;
    void process(const ProcessParam& p) override;
    void capability(FxCapability& cap) override { cap.mode = 2; }

    const StereoImagingDSP& dsp() const { return m_dsp; }

protected:
    void onParameter(int index, float v) override { apply(index, v); }
    std::wstring paramText(int index, float v) const override;

private:
    void apply(int index, float v);

    StereoImagingDSP m_dsp;
    bool m_invL = false, m_invR = false, m_swap = false;
    float m_panL = -1.f, m_panR = 1.f;
    float m_bassHz = 1.f;
    std::vector<float> m_spare; // the unused second output of a one-channel call
};
