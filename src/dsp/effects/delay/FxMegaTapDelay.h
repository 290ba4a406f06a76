#pragma once
#include "dsp/blocks/analysis/PeakDetector.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

#include <atomic>

// Up to 40 taps read from one line per channel; their times, levels and stereo positions come
// from pattern curves. No feedback: the output is the dry input plus the taps.
class FxMegaTapDelay : public ParamFx {
public:
    static constexpr double max_dly_time_sec = 6.0;
    static constexpr int kNumKnobs = 10;
    static constexpr int kMaxTaps = 40;

    FxMegaTapDelay();

    void reset() override;
    void onSampleRateChanged() override;
    void onBpmChanged() override;
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void process(const ProcessParam& p) override;
    using FxCommon::process;
    bool getRealtimeData(int id, void* dst, int size) override;
    int realtimeDataSize(int id) override { return (id == 0 || id == 1) ? 4 : 0; }

    // Probes for owners and tests.
    int tapCount() const { return m_iTaps; }
    float tapMs(int k) const { return m_tapMs[k]; }
    float tapDelay(int k) const { return m_tapDelay[k]; } // samples
    float tapGain(int k) const { return m_tapGain[k]; }
    float tapPan(int k) const { return m_tapPan[k]; }
    float spanMs() const { return m_fSpan; }

protected:
    void onParameter(int index, float v) override { applyKnob(index, v); }
    std::wstring paramText(int index, float value) const override;

private:
    void applyKnob(int index, float v);
    void applyTimes();
    void applyGains();
    void applyPans();
    bool freeTime() const { return m_fSync > 0.5f; }
    bool blockReads(int m) const;
    void runBlock(const float* x0, const float* x1, float* y0, float* y1, int m);
    void runSamples(const float* x0, const float* x1, float* y0, float* y1, int n);

    static constexpr int kChunk = 256;

    int m_iWriteL = 0, m_iWriteR = 0;
    AutoBuffer m_tapDelay, m_tapMs, m_tapGain, m_tapOutL, m_tapOutR, m_tapPan;
    float m_fSpan = 0.f;
    int m_iTaps = 40;
    float m_fTimeCurve = 0.f, m_fLevelCurve = 0.f, m_fPanCurve = 0.f, m_fTapLevel = 0.f;
    AutoBuffer m_lineL, m_lineR;
    int m_iLineLen = 0;
    float m_fSync = 1.f;
    PeakDetector m_meterL, m_meterR;
    // Peaks published after each block for the meter reader on another thread.
    std::atomic<float> m_fPeakL{0.f}, m_fPeakR{0.f};
    // Per-chunk scratch of the block form: one tap of each line, the two output sums.
    float m_tapBufL[kChunk] = {}, m_tapBufR[kChunk] = {}, m_accL[kChunk] = {}, m_accR[kChunk] = {};
};
