#pragma once
#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/effects/pedal/PedalLaws.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/effects/pedal/PedalSplitFx.h"

#include <string>

// The delay engine of a designed delay pedal: a feedback line per channel with damping in the
// loop, free or tempo-locked time, a switchable tube drive on the line input and the dry
// signal, shelves on the wet signal, the pedal mix law, hold and split (PedalSplitFx). The engines differ only in how they run their lines (runLines) and what
// they do to the wet signal (filterWet).
class PedalDelayEngine : public PedalSplitFx {
public:
    static constexpr int kNumParams = 13;
    // Longest time any mode asks for ("1/1" at 40 BPM), held at the highest rate.
    static constexpr double kLineSeconds = 6.01;
    enum Mode { kTime = 0, kNote, kDot, kTrip };

    void reset() override;
    void onSampleRateChanged() override;
    void onBpmChanged() override;
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void process(const ProcessParam& p) override;
    using FxCommon::process;

    // Probes for owners and tests.
    float targetDelay() const { return m_fTarget; }
    float feedbackGain() const { return m_fFeedback; }
    float wetGain() const { return m_mix.wet; }
    float dryGain() const { return m_mix.dry; }
    float dampingHz() const { return m_fDampHz; }
    int lineLength() const { return m_iLineLen; }
    float smoothedDrive(int c) const { return m_ch[c].driveSmooth; }
    float driveTarget() const { return m_fDriveTarget; }
    // Selector value the time knob stands for in the tempo modes.
    static float selectorFor(int mode, float x);
    static double freeSecondsStandard(float x);

protected:
    PedalDelayEngine();
    // End of every engine constructor, once its lines exist: rate designs, then the defaults.
    void start();
    void onParameter(int index, float v) override;
    std::wstring paramText(int index, float value) const override;

    // Seconds of the time knob in free mode.
    virtual double freeSeconds(float x) const { return freeSecondsStandard(x); }
    // One sub-block of the lines: in[c] the (driven) line inputs, wet[c] the unscaled damped
    // line outputs; `channels` is 1 or 2.
    virtual void runLines(const float* const* in, float* const* wet, int channels, int n) = 0;
    // Extra filtering of the wet signal after the shelves.
    virtual void filterWet(int, float*, int) {}
    // Zeroes the lines only.
    virtual void clearLines() = 0;
    // Zeroes the lines and everything that runs in them; positions start over, the smoothed
    // delays stand at the target and the wander starts its sequence again.
    virtual void resetLines() = 0;
    // The smoothed delays jump to the target (a tempo change cuts rather than glides).
    virtual void jumpToTarget() = 0;

    float tick(FiltOnePole& damp, float y) {
        damp.process(&y, &y, 1);
        return y;
    }
    int lineCapacity() const { return m_iCapacity; }

    int m_iCapacity = 0;
    int m_iLineLen = 0;
    float m_fTarget = 0.f;
    float m_fFeedback = 0.f;
    float m_fDampHz = 14984.f;
    FiltOnePole m_damp[2];

private:
    struct DriveStage {
        float level = 0.50118723f;
        FiltOnePole hp;
        AudioNonLinearCurve curve;
        void run(float* x, int n);
    };
    struct Channel {
        DriveStage wetStage, dryStage;
        // The curve's even terms give the driven line input a DC part that the loop would
        // sum up to 1 / (1 - feedback) times (50 times under hold).
        FiltOnePole lineDc;
        float driveSmooth = 1.f;
        PedalFx::ShelfPair shelves;
        AutoBuffer dry, in, wet;
    };

    void applyTime();
    void applyFeedback();
    void kernel(const ProcessParam& p, bool splitLayout);

    int m_iMode = kTime;
    bool m_bHold = false;
    bool m_bDrive = false;
    float m_fDriveTarget = 1.f;
    PedalFx::MixGains m_mix{0.8333333f, 1.f};
    Channel m_ch[2];
};
