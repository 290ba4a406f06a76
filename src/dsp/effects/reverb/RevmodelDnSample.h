#pragma once
#include "dsp/effects/reverb/FreeverbTank.h"
#include "dsp/framework/FxCommon.h"

// The Freeverb tank at a reduced internal rate (22050 to 48000 Hz) chosen by its owner,
// processed sample by sample with subnormal flushing. Delay lines live inside the object.
class DnSampleTankBase : public FxCommon {
public:
    static constexpr int kMinRate = 22050;
    static constexpr int kMaxRate = 48000;

    int getNumParameters() override { return 0; }
    void capability(FxCapability& cap) override { cap.mode = 1; }

    void setSampleRate(int rate);
    int getSampleRate() const { return rate; }
    void setwet(float v);
    float getwet() const { return wet / 3.f; }
    void setroomsize(float v);
    float getroomsize() const { return (roomsize - 0.7f) / 0.28f; }
    void setdry(float v);
    float getdry() const { return dry * 0.5f; }
    void setdamp(float v);
    float getdamp() const { return damp / 0.4f; }
    void setdampf0(float f);
    float getdampf0() const { return dampf0; }
    void setwidth(float v);
    float getwidth() const { return width; }
    void setmode(float v);
    float getmode() const { return mode >= 0.5f ? 1.f : 0.f; }
    void update();
    void mute();

    // Probes for owners and tests.
    float combFeedback() const { return combL[0].getfeedback(); }
    float combDamp() const { return combL[0].getdamp(); }
    float inputGain() const { return gain; }
    float wetGain() const { return wet1; }
    int combLength(int side, int k) const { return (side ? combR : combL)[k].getlength(); }
    int allpassLength(int side, int k) const { return (side ? allpassR : allpassL)[k].getlength(); }

protected:
    DnSampleTankBase();
    void assignLines();
    float step(float x, comb* combs, allpass* aps);
    // Room size before the feedback limit; the stereo tank's extra mappings use it.
    void setRoomValue(float feedback);

    float gain = 0.015f;
    float roomsize = 0.84f;
    float roomsize1 = 0.84f;
    float damp = 0.5f;
    float damp1 = 0.5f;
    float dampf0 = 0.f;
    float wet = 1.f;
    float wet1 = 1.f;
    float dry = 0.f;
    float width = 1.f;
    float mode = 0.f;
    comb combL[revmodel::kCombs];
    comb combR[revmodel::kCombs];
    allpass allpassL[revmodel::kAllpasses];
    allpass allpassR[revmodel::kAllpasses];
    bool exchange = false;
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
