#pragma once
#include "dsp/effects/reverb/FreeverbTank.h"
#include "dsp/framework/FxCommon.h"

// The Freeverb tank at a reduced internal rate (22050 to 48000 Hz) chosen by its owner,
// processed sample by sample with subnormal flushing. Delay lines live inside the object.
class DnSampleTankBase : public FreeverbCore {
public:
    static constexpr int kMinRate = 22050;
    static constexpr int kMaxRate = 48000;

    void setSampleRate(int rate);
    int getSampleRate() const { return rate; }
    void setroomsize(float v);
    void setdampf0(float f);
    float getdampf0() const { return dampf0; }

protected:
    DnSampleTankBase();
    void assignLines();
    float step(float x, comb* combs, allpass* aps);
    // out[i] = step(x[i]) over a block, x[i] = a[i], or (a[i] + b[i]) * 0.5 with Average; the
    // eight combs side by side in vector lanes, each with the arithmetic of its own tick.
    template <bool Average>
    void steps(const float* a, const float* b, float* out, int n, comb* combs, allpass* aps);
    // steps' short blocks (AVX) where no line wraps within them; false: nothing was run, and
    // fewest is the fewest slots a line holds from its current one on (-1: a line is not set).
    template <bool Average>
    bool shortSteps(const float* a, const float* b, float* out, int n, comb* combs, allpass* aps, int& fewest);
    // Room size before the feedback limit; the stereo tank's extra mappings use it.
    void setRoomValue(float feedback);

    float dampf0 = 0.f;
    int rate = kMinRate;

private:
    static int capacity(int tuning) { return revmodel::lengthAt(tuning, float(kMaxRate)); }
    // Lines in one block, each holding its filter's 48000 Hz length: the left lines need 13685
    // samples, the right 14291.
    static constexpr int kStorage = 13685 + 14291;
    float storage[kStorage] = {};
    float* lines[revmodel::kLines] = {};
};

// Mono or pseudo-stereo tank (pseudo-stereo: one tank fed with the average of both inputs).
class RevmodelDnSample : public DnSampleTankBase {
public:
    RevmodelDnSample();
    void setPseudoStereo(float v) { pseudoStereo = v > 0.5f; }
    bool isPseudoStereo() const { return pseudoStereo; }
    void setExchangeFiltCoef(bool on);
    // Pseudo-stereo reads and writes both pointer entries whatever the channel count.
    void vDSP_process(float** in, float** out, int channels, int n);
    void process(float** in, float** out, int n) override;

private:
    bool pseudoStereo = true;
};

// True-stereo twin: left delay times on channel 0, right on channel 1.
class RevmodelStereoDnSample : public DnSampleTankBase {
public:
    RevmodelStereoDnSample();
    void setroomsize_roomMic(float v);
    void setroomsize_default(float v);
    void vDSP_process(float** in, float** out, int channels, int n);
};
