#pragma once
#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/analysis/WindowMeter.h"
#include "dsp/effects/delay/TapeDelayLine.h"
#include "dsp/effects/pedal/PedalLaws.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

#include <cstdint>
#include <memory>

// Three-head tape echo of a designed delay pedal: a saturating record stage, three heads at
// fixed spacing or tempo divisions with wander, a tone low-pass on every repeat, head
// switches, shelves, pan and an input meter.
class fxZemaDelayMultiHead : public ParamFx {
public:
    static constexpr int kNumParams = 17;
    static constexpr int kHeads = 3;
    // Longest head: "1/1" at 40 BPM, plus the widest wander, at the highest rate.
    static constexpr double kLineSeconds = 6.01;

    fxZemaDelayMultiHead();
    void reset() override;
    void onSampleRateChanged() override;
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void process(const ProcessParam& p) override;
    using FxCommon::process;
    bool getRealtimeData(int id, void* dst, int size) override;
    int realtimeDataSize(int id) override { return id == 0 ? 4 : 0; }

    // Probes for owners and tests.
    float headTarget(int k) const { return m_lines[k]->targetDelay; }
    double headDelay(int k) const { return m_lines[k]->currentDelay; }
    float feedback() const { return m_lines[0]->feedback; }
    float wanderLow() const { return m_fWanderLo; }
    float wanderHigh() const { return m_fWanderHi; }
    void seedWander(uint32_t s) {
        m_seed = s;
        m_random.seed(s);
    }

protected:
    void onParameter(int index, float v) override;
    std::wstring paramText(int index, float value) const override;

private:
    void applyTimes();
    float headMs(int k, float t) const;
    int baseDivision() const;
    void kernel(const ProcessParam& p, int pos, int n);

    float m_fInGain = 1.f, m_fOutGain = 1.f;
    float m_fLevel = 0.5f;
    float m_fPanL = 1.f, m_fPanR = 1.f;
    float m_fWanderLo = 8.82f, m_fWanderHi = 22.05f;
    int m_iSync = 0;
    bool m_bHead[kHeads] = {true, true, true};
    AutoBuffer m_work, m_sum;
    AutoBuffer m_head[kHeads];
    FiltOnePole m_inHP;
    AudioNonLinearCurve m_curve;
    PedalFx::ShelfPair m_shelves{{}, {}, 0.f, 0.f, 3500.f, 125.f, 4.f};
    std::unique_ptr<DelayFx::TapeDelayLine> m_lines[kHeads];
    DelayFx::WobbleRandom m_random;
    uint32_t m_seed = 0x3EADu;
    int m_iGrid = 0;
    WindowMeter m_meter;
};
