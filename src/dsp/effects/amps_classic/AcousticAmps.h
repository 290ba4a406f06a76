#pragma once
#include "dsp/blocks/resample/ProcessFIR.h"
#include "dsp/effects/amps_classic/ClassicAmpBase.h"
#include "dsp/blocks/filters/BiquadSection.h"
#include "platform/vdsp/FirConvolver.h"
#include "platform/vdsp/Lanes.h"

#include <vector>

// A body response run by direct convolution, every output the in-order float sum of the plain
// loop (oldest input first, each product rounded on its own), at a cost per sample that does not
// depend on the block length: each input is added into the pending sums of the outputs it reaches
// (in register tiles across outputs), so a short block does no more work per sample than a long
// one and nothing is copied back per call. A new table applies from the next sample on to every
// output, as if the whole sum were taken again: the pending sums are rebuilt from the history.
// A reset restarts it from silence.
class BodyConvolution {
public:
    explicit BodyConvolution(int taps);
    void setTable(const float* table) { m_table = table; }
    void process(const float* in, float* wet, int n);
    void clear();

    // Inputs added per pass over the pending sums.
    static constexpr int kPass = 32;

private:
    void load();
    void add(const float* x, int n);

    int m_taps;
    const float* m_table = nullptr;
    const float* m_loaded = nullptr; // the table the pending sums were made with
    std::vector<float> m_padded;     // kPass zeros, the taps, kPass + 8 zeros
    std::vector<float> m_pending;    // sums of outputs still to come, from m_pos on
    std::vector<float> m_history;    // the last taps - 1 inputs end at m_histPos
    size_t m_pos = 0, m_histPos = 0;
};

// The acoustic body-filter models: a guitar body response mixed with the dry signal, shaped by
// peaks and shelves. Two families: imaging (type, three-band EQ, blend, level) and simulator
// (body amount, mid, top, string enhance, presence and a fixed voicing).
class AcousticBodyBase : public ClassicAmpBase {
public:
    enum class Family { Imaging, Simulator };
    struct Voice {
        Family family;
        bool processFir; // the 448-tap engine instead of our own 453-tap convolution
        bool smoothing;  // per-sample smoothing (level and blend, or body and level)
        bool typeMirror; // knob 1 sets knob 6, which selects the type
        const float* typeGains;
    };

    void onSampleRateChanged() override;
    void reset() override;
    int bodyChoice() const { return m_choice; }
    float typeGain() const { return m_typeGain; }
    // The body choice of a type value: steps halfway between the codes (index x 0.001), compared
    // in double, up to choice 4, whose range reaches the code of choice 5.
    static int choiceOf(float v);
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

protected:
    AcousticBodyBase(int numKnobs, const wchar_t* const* names, int namedCount, const Voice& v);
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;
    void selectType(float v);
    void body(const float* in, int n);

    Voice m_voice;
    int m_choice = 0;
    float m_typeGain = 1.f;
    const float* m_table = nullptr;
    BodyConvolution m_conv{453};
    ProcessFIR m_fir;
    AutoBuffer m_wet;
    double m_blend = 0.0, m_level = 1.0; // blend or body amount; linear output level
    float m_smoothLevel = 0.f, m_smoothBlend = 0.f;
    FiltBiquad m_peaks[3];  // imaging: bass, middle, treble; simulator: mid, top, string enhance
    FiltBiquad m_fixed[3];  // simulator voicing: +30 dB peak, two low shelves
    // The filters' histories (x2, x1, y2, y1): the kernel steps them in its own pass.
    float m_peakHistory[3][4] = {}, m_fixedHistory[3][4] = {};
};

class ampAcousticImg : public AcousticBodyBase {
public:
    ampAcousticImg();
};
class ampAcousticImgAura : public AcousticBodyBase {
public:
    ampAcousticImgAura();
};
class ampAcousticImgZA2 : public AcousticBodyBase {
public:
    ampAcousticImgZA2();
};
class ampAcousticPro : public AcousticBodyBase {
public:
    ampAcousticPro();
};
class ampAcousticSimRuvo : public AcousticBodyBase {
public:
    ampAcousticSimRuvo();
};
class ampAcousticSimZA2 : public AcousticBodyBase {
public:
    ampAcousticSimZA2();
};

// The acoustic amp: a long body response and two fixed filter banks in parallel, retuned by a
// voicing switch, summed into a master taper and a three-band EQ.
class ampAcoustic : public ClassicAmpBase {
public:
    ampAcoustic();
    void onSampleRateChanged() override;
    void reset() override;
    bool secondVoicing() const { return m_value[4] >= 0.5f; }
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

protected:
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;
    void voice();
    void mixAndMaster(float* out, int n);
    void banks(const float* in, int n);

    // The 1024-tap body response, partitioned FFT convolution past its first partition.
    static constexpr int kBodyTaps = 1024;
    FirConvolver m_conv;
    // The two five-section banks run side by side, cut in two cascade pairs (vector path).
    FiltBiquad m_bankA[5], m_bankB[5], m_eq[3];
    AutoBuffer m_body, m_a, m_b;
};
