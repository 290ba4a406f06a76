// Modulation blocks without an id of their own (the rate changer, the tape-noise generator and
// the rotor's Doppler line): small effects around them, set up as their owners set them up,
// let the sweep check them like every registered effect.
#include "dsp/effects/modulation/FxSampleRateChanger.h"
#include "dsp/effects/modulation/VibeFamily.h"
#include "dsp/effects/modulation/fxNoiseGenerator.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/ParamFx.h"

#include <cmath>

namespace {

const DSPLib::ParamSpec kRateParams[] = {DSPLib::knob(L"rate", 0.5f)};

class SampleRateChangerHarness : public ParamFx {
public:
    // Members are constructed before this body runs, so m_block already exists when the defaults
    // are applied.
    SampleRateChangerHarness() : ParamFx(kRateParams) { applyDefaults(); }
    void onSampleRateChanged() override { m_block.fxOnSampleRateChanged(); }
    void reset() override { m_block.reset(); }
    void process(const ProcessParam& p) override {
        // The guard keeps ppIn[0] and ppOut[0] from being touched when there are no channels or
        // samples. Only channel 0 goes through the block.
        processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
            if (p.iChannels > 0 && p.iSamples > 0) m_block.processDirect(p.ppIn[0], p.ppOut[0], p.iSamples);
        });
    }

protected:
    // The index is ignored because kRateParams holds a single knob, which drives the block's
    // parameter 0.
    void onParameter(int, float k) override { m_block.setParameter(0, k); }

private:
    FxSampleRateChanger m_block;
};

const DSPLib::ParamSpec kNoiseParams[] = {DSPLib::knob(L"level", 0.6f), DSPLib::knob(L"threshold", 0.5f)};

class NoiseGeneratorHarness : public ParamFx {
public:
    NoiseGeneratorHarness() : ParamFx(kNoiseParams) { applyDefaults(); }
    void onSampleRateChanged() override { m_block.fxOnSampleRateChanged(); }
    void reset() override { m_block.reset(); }
    void process(const ProcessParam& p) override {
        processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
            if (p.iChannels > 0 && p.iSamples > 0) m_block.processDirect(p.ppIn[0], p.ppOut[0], p.iSamples);
        });
    }

protected:
    // The index goes through unchanged, so the order of kNoiseParams must match the block's own
    // numbering: level is 0, threshold is 1.
    void onParameter(int index, float k) override { m_block.setParameter(index, k); }

private:
    fxNoiseGenerator m_block;
};

// The Doppler line swept about its start delay, as the rotor sweeps it.
const DSPLib::ParamSpec kLineParams[] = {DSPLib::knob(L"swing", 0.5f)};

class DopplerLineHarness : public ParamFx {
public:
    DopplerLineHarness() : ParamFx(kLineParams) {
        m_line.allocate(9600);
        // The qualified call runs this class's own version, as virtual dispatch inside a
        // constructor goes no further down. It sets the length and clears the line after
        // allocation.
        DopplerLineHarness::onSampleRateChanged();
        applyDefaults();
    }
    void onSampleRateChanged() override {
        // A tenth of a second in whole samples: 48000 Hz gives 4800.
        m_line.setLength(int(std::floor(LibCommon::sampleRate * 0.1f)));
        reset();
    }
    void reset() override {
        m_line.clear();
        m_line.w = 0;
        // Phase zero makes the sine start at 0, so the first sample after a reset uses exactly
        // kStartDelay and runs are repeatable.
        m_phase = 0.0;
    }
    void process(const ProcessParam& p) override {
        processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
            // This return leaves only the lambda; control goes back to processWithFade.
            if (p.iChannels < 1 || p.iSamples < 1) return;
            // Phase advance per sample for a 2 Hz sweep; at 48000 Hz one cycle takes 24000
            // samples.
            const double step = 2.0 * M_PI * 2.0 / double(LibCommon::sampleRate);
            for (int i = 0; i < p.iSamples; ++i) {
                // The delay is updated before each tick. A swing of 0.5 moves it up to 500 either
                // side of kStartDelay, and 0 holds it still.
                m_line.delay = float(FxUniVibe::kStartDelay + m_swing * 1000.0 * std::sin(m_phase));
                // Wrapping keeps the phase below one turn, and the member carries it into the next
                // block so the sweep has no jump.
                m_phase = std::fmod(m_phase + step, 2.0 * M_PI);
                p.ppOut[0][i] = m_line.tick(p.ppIn[0][i]);
            }
        });
    }

protected:
    void onParameter(int, float k) override { m_swing = k; }

private:
    FxUniVibe::DelayLine m_line;
    double m_phase = 0.0;
    float m_swing = 0.5f;
};

OV_REGISTER_FX(SampleRateChangerHarness);
OV_REGISTER_FX(NoiseGeneratorHarness);
OV_REGISTER_FX(DopplerLineHarness);
// Initialising this constant performs the registrations. && stops at the first false, so later ids
// are then not registered. The second strings repeat the class names above and must change with
// them.
const bool kRegistered = DSPLib::registerExtraFxId("Test.FxSampleRateChanger", "SampleRateChangerHarness") &&
                         DSPLib::registerExtraFxId("Test.fxNoiseGenerator", "NoiseGeneratorHarness") &&
                         DSPLib::registerExtraFxId("Test.UniVibeDelayLine", "DopplerLineHarness");
} // namespace
