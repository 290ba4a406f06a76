#pragma once
#include <array>
#include <vector>

#include "dsp/blocks/cabinet/zemaAmp2CabCelestion.h"
#include "dsp/blocks/cabinet/zemaAmp2CabSim.h"
#include "dsp/blocks/mic/zemaAmp2MicSim.h"
#include "dsp/effects/amps_designer/DesignerStage.h"
#include "dsp/framework/ParamFx.h"

// Two microphones in front of one cabinet, each with its type, position, level and mute,
// summed into a master level, with a meter on each microphone and on the master. The cabinet
// comes from the derived stage: one shared core, or one core per microphone.
class DesignerTwoMicCab : public ParamFx {
public:
    static constexpr int kNumParams = 16;
    void reset() override;
    void process(float** in, float** out, int frames) override;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;
    void onSampleRateChanged() override;
    int realtimeDataSize(int id) override { return id >= 0 && id <= 2 ? 4 : 0; }
    bool getRealtimeData(int id, void* data, int size) override;

    // Knob value to (linear target, dB) by the stages' level law.
    static void levelLaw(float k, float& linear, float& db);

protected:
    explicit DesignerTwoMicCab(std::span<const DSPLib::ParamSpec> table);
    // The cabinet signal of microphone `mic` (0 or 1) from the input.
    virtual void cabinet(int mic, const float* in, float* out, int n) = 0;
    void onParameter(int index, float k) override;
    std::wstring paramText(int index, float k) const override;
    virtual void onCabinetKnob(int index, float k) = 0;
    virtual std::wstring cabinetText(int index, float k) const = 0;
    virtual void clearCabinet() = 0;

    zemaAmp2MicSim m_mic[2];
    bool m_mic2On = false;

private:
    void kernel(const float* in, float* out, int n);
    // a.kernel(inA, outA, n) and b.kernel(inB, outB, n), the microphones' cascades side by side.
    static void kernelPair(DesignerTwoMicCab& a, const float* inA, float* outA, DesignerTwoMicCab& b,
                           const float* inB, float* outB, int n);
    // The microphones' cabinet signals (m_buf) from the input.
    void cabinets(const float* in, int n);
    // The gains, meters and sum of the microphones' signals into out.
    void mix(float* out, int n);
    // a.mix(outA, n) and b.mix(outB, n) in one pass, both sides' meters side by side.
    static void mixPair(DesignerTwoMicCab& a, float* outA, DesignerTwoMicCab& b, float* outB, int n);
    struct Gain {
        float target = 0.f, db = 0.f, g = 0.f;
        bool mute = false;
        float goal() const { return mute ? 0.f : target; }
    } m_gain[3]; // master, microphone 1, microphone 2
    float m_coef = 1.f, m_meterCoef = 1.f;
    float m_meter[3] = {};
    std::vector<float> m_buf[2];
};

class zemaAmp2Cab : public DesignerTwoMicCab {
public:
    zemaAmp2Cab();

private:
    void cabinet(int mic, const float* in, float* out, int n) override;
    void onCabinetKnob(int index, float k) override;
    std::wstring cabinetText(int index, float k) const override;
    void clearCabinet() override { m_cab.clearState(); }
    zemaAmp2CabSim m_cab;
    std::vector<float> m_shared;
};

class zemaAmp2Celestion : public DesignerTwoMicCab {
public:
    zemaAmp2Celestion();

private:
    void cabinet(int mic, const float* in, float* out, int n) override;
    void onCabinetKnob(int index, float k) override;
    std::wstring cabinetText(int index, float k) const override;
    void clearCabinet() override {
        for (auto& c : m_core) c.clearState();
    }
    void updateCores();
    zemaAmp2CabCelestion m_core[2];
    int m_coreType[2] = {0, 0};
};
