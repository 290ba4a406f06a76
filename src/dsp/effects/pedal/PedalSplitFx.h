#pragma once
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

#include <algorithm>
#include <cstring>

// Base of the delay modules with a split switch: with split on, channel c writes its dry
// signal to output 2c and its wet signal to output 2c + 1 (the tone stage's input layout).
// The split layout needs both outputs of every channel; where one is missing the host gave
// the plain layout, and the module writes that instead.
class PedalSplitFx : public ParamFx {
public:
    int outputCount(int channels) const override { return m_bSplit && channels <= 2 ? 2 * channels : channels; }

protected:
    explicit PedalSplitFx(std::span<const DSPLib::ParamSpec> table) : ParamFx(table) {
        m_silence.resizeTo(DSPLib::kMaxBlockSize);
    }

    // Runs kernel(const ProcessParam&, bool splitLayout) through bypass and fades, in chunks
    // that fit the scratch buffers. Bypassed, the split layout carries the input as dry and
    // silence as wet.
    template <class Kernel>
    void processSplit(const ProcessParam& p, Kernel&& kernel) {
        if (p.iSamples <= DSPLib::kMaxBlockSize) {
            processBlock(p, kernel);
            return;
        }
        constexpr int kMax = 8;
        for (int pos = 0; pos < p.iSamples; pos += DSPLib::kMaxBlockSize) {
            float* in[kMax] = {};
            float* out[kMax] = {};
            float* aux[kMax] = {};
            const int nb = std::min(2 * std::max(p.iChannels, 1), kMax);
            for (int b = 0; b < nb; ++b) {
                if (p.ppIn && b < p.iChannels && p.ppIn[b]) in[b] = p.ppIn[b] + pos;
                if (p.ppOut && (b < p.iChannels || (m_bSplit && p.iChannels <= 2)) && p.ppOut[b]) out[b] = p.ppOut[b] + pos;
                if (p.ppAux && b < p.iChannels && p.ppAux[b]) aux[b] = p.ppAux[b] + pos;
            }
            ProcessParam q = p;
            q.iSamples = std::min(DSPLib::kMaxBlockSize, p.iSamples - pos);
            q.ppIn = p.ppIn ? in : nullptr;
            q.ppOut = p.ppOut ? out : nullptr;
            q.ppAux = p.ppAux ? aux : nullptr;
            processBlock(q, kernel);
        }
    }

    bool m_bSplit = false;

private:
    template <class Kernel>
    void processBlock(const ProcessParam& p, Kernel& kernel) {
        const int C = p.iChannels;
        bool splitLayout = m_bSplit && C >= 1 && C <= 2 && p.ppOut;
        for (int b = 0; splitLayout && b < 2 * C; ++b) splitLayout = p.ppOut[b] != nullptr;
        if (!splitLayout) {
            processWithFade(p, [&] {
                if (C >= 1 && p.iSamples > 0) kernel(p, false);
            });
            return;
        }
        float* in[4] = {};
        for (int c = 0; c < C; ++c) {
            in[2 * c] = p.ppIn && p.ppIn[c] ? p.ppIn[c] : m_silence.data;
            in[2 * c + 1] = m_silence.data;
        }
        std::memset(m_silence.data, 0, sizeof(float) * size_t(std::max(p.iSamples, 0)));
        processWithFade(in, p.ppOut, p.iSamples, 2 * C, [&] {
            ProcessParam q = p;
            float* x[2] = {in[0], C == 2 ? in[2] : nullptr};
            q.ppIn = x;
            if (p.iSamples > 0) kernel(q, true);
        });
    }

    AutoBuffer m_silence;
};
