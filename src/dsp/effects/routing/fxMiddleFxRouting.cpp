#include "dsp/effects/routing/fxMiddleFxRouting.h"

#include <algorithm>
#include <cstring>

#include "dsp/framework/FxRegistry.h"

namespace {
// One inert knob, stored and read back.
const DSPLib::ParamSpec kParams[] = {{.name = L"0", .def = 0.f}};
} // namespace

fxMiddleFxRouting::fxMiddleFxRouting() : RoutingFxBase(kParams) {
    for (auto& b : m_scratch)
        b.resizeTo(DSPLib::kMaxBlockSize);
    applyDefaults();
}

void fxMiddleFxRouting::process(const ProcessParam& p) {
    const int C = p.iChannels;
    if ((C != 1 && C != 2) || p.iSamples <= 0 || !p.ppIn || !p.ppOut)
        return;
    const int nBuf = 2 * C;
    // Buffers taking part: [0], [2] for one channel; all four for two.
    const int idx[4] = {0, C == 2 ? 1 : 2, 2, 3};
    // Source buffer of each output: the exchange of 1 and 2 for two channels, copies for one.
    const int src[4] = {0, 2, 1, 3};

    for (int done = 0; done < p.iSamples;) {
        const int n = std::min(p.iSamples - done, DSPLib::kMaxBlockSize);
        const size_t bytes = sizeof(float) * size_t(n);
        float* s[4] = {m_scratch[0].data, m_scratch[1].data, m_scratch[2].data, m_scratch[3].data};
        float* outs[4] = {};
        for (int k = 0; k < nBuf; ++k) {
            std::memcpy(s[k], p.ppIn[idx[k]] + done, bytes);
            outs[k] = p.ppOut[idx[k]] + done;
        }
        processRouted(
            s, nBuf, outs, nBuf, n,
            [&] {
                for (int k = 0; k < nBuf; ++k)
                    std::memcpy(outs[k], s[C == 2 ? src[k] : k], bytes);
            },
            [&] {
                // Bypassed: every buffer passes in its own place.
                for (int k = 0; k < nBuf; ++k)
                    std::memcpy(outs[k], s[k], bytes);
            });
        done += n;
    }
}

OV_REGISTER_FX(fxMiddleFxInputRouting);
OV_REGISTER_FX(fxMiddleFxOutputRouting);
