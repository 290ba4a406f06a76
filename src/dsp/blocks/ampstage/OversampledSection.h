#pragma once
#include <algorithm>

#include "dsp/blocks/resample/OversampleFrame.h"
#include "dsp/framework/AutoBuffer.h"

// The frame around a nonlinear stage run at F times the rate: each sample repeated F times,
// an anti-alias FIR, the stage, a second anti-alias FIR, and the last sample of each group of
// F kept. Blocks of any length run through a fixed work buffer in pieces, so the sound does not
// depend on the block length and nothing is allocated after construction.
class OversampledSection {
public:
    static constexpr int kMaxFactor = 4;
    static constexpr int kChunk = 512; // base-rate samples per piece

    OversampledSection()
    {
        m_work.resizeTo(kChunk * kMaxFactor);
        m_scratch.resizeTo(kChunk * kMaxFactor);
        // The anti-alias filters dominate these sections: fused multiply-adds where available.
        m_firA.setFused(true);
        m_firB.setFused(true);
    }
    // A buffer of one chunk's raised samples for the stages to use.
    float* scratch() { return m_scratch.data; }

    // Clamped to 1..kMaxFactor; both FIRs take the table of the current rate for it.
    void setFactor(int factor)
    {
        m_factor = std::clamp(factor, 1, kMaxFactor);
        OversampleFrame::setFactor(m_firA, m_firB, m_factor);
    }
    int factor() const { return m_factor; }
    const FiltAliasing& firA() const { return m_firA; }

    void clear()
    {
        m_firA.clearHistory();
        m_firB.clearHistory();
    }

    // stage(float* x, int m) runs in place on m raised-rate samples. in may equal out.
    // The second FIR computes only the samples the down-sampling keeps.
    template <class Stage>
    void process(const float* in, float* out, int n, Stage&& stage)
    {
        const int F = m_factor;
        for (int pos = 0; pos < n; pos += kChunk) {
            const int m = std::min(kChunk, n - pos);
            float* w = OversampleFrame::up(m_firA, m_work.data, F, in + pos, m);
            stage(w, m * F);
            OversampleFrame::down(m_firB, w, F, out + pos, m);
        }
    }

    // Two sections of one factor over the two channels of a call, piece by piece:
    // stage(wa, wb, M) runs on both raised pieces at once; each section sees what process()
    // would give it.
    template <class Stage>
    void processTwin(OversampledSection& o, const float* inA, float* outA, const float* inB, float* outB, int n,
                     Stage&& stage)
    {
        const int F = m_factor;
        for (int pos = 0; pos < n; pos += kChunk) {
            const int m = std::min(kChunk, n - pos);
            float* wa = m_work.data;
            float* wb = o.m_work.data;
            OversampleFrame::upTwin(m_firA, wa, inA + pos, o.m_firA, wb, inB + pos, F, m);
            stage(wa, wb, m * F);
            OversampleFrame::downTwin(m_firB, wa, outA + pos, o.m_firB, wb, outB + pos, F, m);
        }
    }

    // The same with a second stage between the second FIR and the down-sampling.
    template <class Stage, class AfterFir>
    void process(const float* in, float* out, int n, Stage&& stage, AfterFir&& afterFir)
    {
        const int F = m_factor;
        for (int pos = 0; pos < n; pos += kChunk) {
            const int m = std::min(kChunk, n - pos);
            float* w = OversampleFrame::up(m_firA, m_work.data, F, in + pos, m);
            stage(w, m * F);
            m_firB.vDSP_firProcess(w, w, m * F);
            afterFir(w, m * F);
            AudioUpDn::dnSample(w, out + pos, F, m);
        }
    }

    // processTwin with a second stage between the second FIR and the down-sampling:
    // afterFir(wa, wb, M) on both filtered chunks.
    template <class Stage, class AfterFir>
    void processTwin(OversampledSection& o, const float* inA, float* outA, const float* inB, float* outB, int n,
                     Stage&& stage, AfterFir&& afterFir)
    {
        const int F = m_factor;
        for (int pos = 0; pos < n; pos += kChunk) {
            const int m = std::min(kChunk, n - pos);
            float* wa = m_work.data;
            float* wb = o.m_work.data;
            OversampleFrame::upTwin(m_firA, wa, inA + pos, o.m_firA, wb, inB + pos, F, m);
            stage(wa, wb, m * F);
            m_firB.vDSP_firProcess(wa, wa, m * F);
            o.m_firB.vDSP_firProcess(wb, wb, m * F);
            afterFir(wa, wb, m * F);
            AudioUpDn::dnSample(wa, outA + pos, F, m);
            AudioUpDn::dnSample(wb, outB + pos, F, m);
        }
    }

    // processTwin(o, ..., stages...) when both sections run at one factor, else alone() (each
    // channel's own process() in turn): the twin forms need one raised length on both sides.
    template <class Stage, class Alone>
    void processTwinOrEach(OversampledSection& o, const float* inA, float* outA, const float* inB, float* outB,
                           int n, Stage&& stage, Alone&& alone)
    {
        if (m_factor != o.m_factor)
            alone();
        else
            processTwin(o, inA, outA, inB, outB, n, stage);
    }
    template <class Stage, class AfterFir, class Alone>
    void processTwinOrEach(OversampledSection& o, const float* inA, float* outA, const float* inB, float* outB,
                           int n, Stage&& stage, AfterFir&& afterFir, Alone&& alone)
    {
        if (m_factor != o.m_factor)
            alone();
        else
            processTwin(o, inA, outA, inB, outB, n, stage, afterFir);
    }

private:
    int m_factor = 2;
    FiltAliasing m_firA, m_firB;
    AutoBuffer m_work, m_scratch;
};
