#pragma once
#include "dsp/effects/reverb/DnSampleReverbs.h"
#include "dsp/effects/reverb/FDNReverb.h"
#include "dsp/effects/reverb/FDNverb.h"
#include "dsp/effects/reverb/FreeverbTank.h"
#include "dsp/effects/reverb/RevmodelDnSample.h"
#include "dsp/effects/reverb/SpringDispersion.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// Effects around the reverb engines that have no registry id of their own, so that the
// registry-wide checks and the benchmark can run them as they run every effect. Their class
// names are registered; only a test or a benchmark gives them ids (registerEngineHarnessIds).
namespace reverb {

// Registers the harness ids ("Engine.revmodel", ...). Call before the registry is first used.
bool registerEngineHarnessIds();
// The ids registerEngineHarnessIds() adds.
extern const char* const kEngineHarnessIds[9];

// A tank of the Freeverb family on the host rate (the down-sampled tanks at the nearest rate
// they accept): the input plus the tank's wet signal; room, damping and wet on three knobs.
template <class Tank>
class TankHarness : public ParamFx {
public:
    TankHarness();
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void reset() override { m_tank.mute(); }
    void onSampleRateChanged() override;
    void process(const ProcessParam& p) override;

protected:
    void onParameter(int index, float value) override;

private:
    Tank m_tank;
    AutoBuffer m_wet[2];
};

// The spring engine inside the power fade its owners give it.
class SpringEngineHarness : public springrevb {
public:
    void process(const ProcessParam& p) override;
};

// The twelve-line network on the host rate, both channels: the input plus the network's wet
// signal; feedback, low and high decay and crossover on four knobs.
class FDNverbHarness : public ParamFx {
public:
    FDNverbHarness();
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void reset() override { m_net.setParameter(0, 0.f); }
    void onSampleRateChanged() override;
    void process(const ProcessParam& p) override;

protected:
    void onParameter(int index, float value) override { m_net.setParameter(index + 2, value); }

private:
    FDNverb m_net;
    AutoBuffer m_wet[2];
};

// The rack network engine on channel 0 (copied to the others), rebuilt at every rate; decays,
// crossover, mix and pre-delay on five knobs.
class FDNReverbHarness : public ParamFx {
public:
    FDNReverbHarness();
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void reset() override { m_engine.reset(); }
    void onSampleRateChanged() override
    {
        m_engine.setSampleRate(dspRate());
        m_engine.reset();
    }
    void process(const ProcessParam& p) override;

protected:
    void onParameter(int index, float value) override { m_engine.setParameter(index + 21, value); }

private:
    FDNReverb m_engine;
};

} // namespace reverb
