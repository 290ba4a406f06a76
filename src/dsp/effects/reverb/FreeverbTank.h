#pragma once
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/FxCommon.h"

// Damped feedback comb of the Freeverb tank. The delay line belongs to the caller.
class comb {
public:
    comb() = default;
    void setbuffer(float* buffer, int length);
    // Zeroes the delay line and the damping memory.
    void mute();
    void setdamp(float d);
    float getdamp() const { return damp1; }
    void setfeedback(float f) { feedback = f; }
    float getfeedback() const { return feedback; }
    int getlength() const { return bufsize; }
    // One step, flushing values too small to hear.
    float tick(float x);
    // n steps; in and out must be different arrays.
    void process(const float* in, float* out, int n);

private:
    float feedback = 0.f;
    float filterstore = 0.f;
    float damp1 = 0.f;
    float damp2 = 1.f;
    float* buffer = nullptr;
    int bufsize = 0;
    int bufidx = 0;
    friend class revmodel; // runs its eight combs side by side
    friend class DnSampleTankBase;
};

// Schroeder all-pass of the Freeverb tank. The delay line belongs to the caller.
class allpass {
public:
    allpass() = default;
    void setbuffer(float* buffer, int length);
    void mute();
    void setfeedback(float f) { feedback = f; }
    float getfeedback() const { return feedback; }
    int getlength() const { return bufsize; }
    float tick(float x);
    // n steps; in place allowed.
    void process(const float* in, float* out, int n);

private:
    float feedback = 0.f;
    float* buffer = nullptr;
    int bufsize = 0;
    int bufidx = 0;
    friend class DnSampleTankBase; // runs the tank's ticks over a block
    friend class revmodel;         // runs its four all-passes in one pass
};

// What every Freeverb tank shares: the comb and all-pass sets of both sides and the controls
// that steer them (wet, room size, dry, damping, width, freeze). Owners place the delay lines.
class FreeverbCore : public FxCommon {
public:
    static constexpr int kCombs = 8;
    static constexpr int kAllpasses = 4;

    int getNumParameters() override { return 0; }
    void capability(FxCapability& cap) override { cap.mode = 1; }

    void setwet(float v);
    float getwet() const { return wet / 3.f; }
    float getroomsize() const { return (roomsize - 0.7f) / 0.28f; }
    void setdry(float v);
    float getdry() const { return dry * 0.5f; }
    void setdamp(float v);
    float getdamp() const { return damp / 0.4f; }
    void setwidth(float v);
    float getwidth() const { return width; }
    void setmode(float v);
    float getmode() const { return mode >= 0.5f ? 1.f : 0.f; }
    // Pushes the controls into the filters; freeze makes the loop lossless and shuts the input.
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
    FreeverbCore();

    float gain = 0.015f;
    float roomsize = 0.84f;
    float roomsize1 = 0.84f;
    float damp = 0.5f;
    float damp1 = 0.5f;
    float wet = 1.f;
    float wet1 = 1.f;
    float dry = 0.f;
    float width = 1.f;
    float mode = 0.f;
    comb combL[kCombs];
    comb combR[kCombs];
    allpass allpassL[kAllpasses];
    allpass allpassR[kAllpasses];
    bool exchange = false;
};

// Freeverb tank: eight damped combs into four all-passes per side, wet output only.
// Channel 0 runs the left set, channel 1 the right set; the two never mix.
class revmodel : public FreeverbCore {
public:
    static constexpr int kLines = 2 * (kCombs + kAllpasses);
    // Delays in samples at 44100 Hz.
    static const int kCombTuningL[kCombs];
    static const int kCombTuningR[kCombs];
    static const int kAllpassTuningL[kAllpasses];
    static const int kAllpassTuningR[kAllpasses];
    // Length at a rate: the single-precision delay time times the rate, truncated.
    static int lengthAt(int tuning44k, float rate);

    revmodel();
    ~revmodel() override;
    revmodel(const revmodel&) = delete;
    revmodel& operator=(const revmodel&) = delete;

    void setroomsize(float v);

    void setSampleRate(int rate);
    int getSampleRate() const { return rate; }
    void setExchangeFiltCoef(bool on);

    // The block path; channels other than 2 run channel 0 only. out may equal in.
    void vDSP_process(float** in, float** out, int channels, int n);
    // Per-sample path of channel 0.
    void process(float** in, float** out, int n) override;

private:
    void processSide(const float* in, float* out, int n, comb* combs, allpass* aps);
    // The eight combs of processSide, one per lane; false (nothing done) when a comb is not
    // ready for it.
    bool combsSideBySide(const float* in, float* acc, int n, comb* combs);
    // The four all-passes of processSide and the wet gain in one pass over the block (each
    // sample through the four in turn); false (nothing done) when an all-pass is not ready for it.
    bool allpassesInTurn(const float* acc, float* out, int n, allpass* aps);
    // combsSideBySide of both sides (into accum and accumRight), their groups of eight in one
    // loop so the two sides' damping recursions overlap; false (nothing done) when a comb of
    // either side is not ready for it.
    bool combsBothSides(const float* inL, const float* inR, int n);
    // processSide after its combs: the all-passes and the wet gain from acc.
    void allpassesOf(float* acc, float* out, int n, allpass* aps);

    float* lines[kLines] = {};
    // Scratch of the block path, sized once for the largest block (longer blocks are split).
    AutoBuffer accum;
    AutoBuffer accumRight;
    AutoBuffer scaledIn;
    AutoBuffer combOut;
    int rate = 44100;
};
