#pragma once
// Drives a pedal-designer module by id the way a pedal block does: the block's own buffers,
// then null pointers (or extra outputs for the split layout, side buffers when asked for).
#include "../delay/DelayRig.h"

#include "dsp/framework/MultiChannelFx.h"

#include <array>

namespace pedaltest {

using delaytest::Channels;
constexpr int kSlots = 8;

class PedalRig {
public:
    PedalRig(const std::string& id, float rate, int channels) : m_guard(rate), m_rate(rate), m_channels(channels) {
        m_fx = std::make_unique<DSPLib::MultiChannelFx>(id);
        m_fx->setChannels(channels);
        m_fx->setSampleRate(rate);
    }
    DSPLib::MultiChannelFx& fx() { return *m_fx; }
    template <class T>
    T* instance() { return dynamic_cast<T*>(m_fx->instance(0)); }
    void set(std::initializer_list<std::pair<int, float>> knobs) {
        for (const auto& [i, v] : knobs) m_fx->setParameter(i, v);
    }
    // Power on and let the fade pass (block-aligned).
    void powerOn() {
        m_fx->powerOn(true);
        const size_t n = (size_t(m_rate * 0.003f) * 2 / 256 + 2) * 256;
        render(Channels(static_cast<size_t>(inputs()), std::vector<float>(n)), 256);
    }
    // Inputs per call: the channels, or (for a module that reads the split layout) twice that.
    void setInputs(int n) { m_inputs = n; }
    int inputs() const { return m_inputs > 0 ? m_inputs : m_channels; }
    void setOutputs(int n) { m_outputs = n; }
    int outputs() const { return m_outputs > 0 ? m_outputs : m_channels; }
    // Side buffers, one per channel (empty: the record carries none).
    void setSide(const Channels& side) { m_side = side; }
    void setNullSide(bool on) { m_nullSide = on; }

    // Renders `in` (inputs() signals) in blocks; returns outputs() signals.
    Channels render(const Channels& in, int block, bool inPlace = false) {
        const size_t frames = in[0].size();
        const size_t nb = size_t(block);
        Channels out(static_cast<size_t>(outputs()), std::vector<float>(frames));
        std::array<std::vector<float>, kSlots> bi, bo, ba;
        std::array<float*, kSlots> pi{}, po{}, pa{};
        for (int b = 0; b < kSlots; ++b) {
            bi[size_t(b)].assign(nb, 0.f);
            bo[size_t(b)].assign(nb, 0.f);
            ba[size_t(b)].assign(nb, 0.f);
            if (b < inputs()) pi[size_t(b)] = bi[size_t(b)].data();
            if (b < outputs()) po[size_t(b)] = inPlace && b < inputs() ? bi[size_t(b)].data() : bo[size_t(b)].data();
            if (b < m_channels && !m_side.empty()) pa[size_t(b)] = ba[size_t(b)].data();
        }
        for (size_t pos = 0; pos < frames; pos += nb) {
            const size_t n = std::min(nb, frames - pos);
            for (int b = 0; b < inputs(); ++b) std::memcpy(pi[size_t(b)], in[size_t(b)].data() + pos, n * sizeof(float));
            for (int b = 0; b < m_channels && !m_side.empty(); ++b)
                std::memcpy(pa[size_t(b)], m_side[size_t(b)].data() + pos, n * sizeof(float));
            IFxCommon::ProcessParam p;
            p.iChannels = m_channels;
            p.iSamples = int(n);
            p.ppIn = pi.data();
            p.ppOut = po.data();
            p.ppAux = m_nullSide ? nullptr : pa.data();
            m_fx->process(p);
            for (int b = 0; b < outputs(); ++b) std::memcpy(out[size_t(b)].data() + pos, po[size_t(b)], n * sizeof(float));
        }
        return out;
    }

private:
    test::RateGuard m_guard;
    float m_rate;
    int m_channels;
    int m_inputs = 0, m_outputs = 0;
    Channels m_side;
    bool m_nullSide = false;
    std::unique_ptr<DSPLib::MultiChannelFx> m_fx;
};

inline size_t argmaxAbs(const std::vector<float>& y, size_t from = 0, size_t to = SIZE_MAX) {
    size_t best = from;
    to = std::min(to, y.size());
    for (size_t i = from; i < to; ++i)
        if (std::fabs(y[i]) > std::fabs(y[best])) best = i;
    return best;
}

inline float peakIn(const std::vector<float>& y, size_t from, size_t to) {
    float p = 0.f;
    to = std::min(to, y.size());
    for (size_t i = from; i < to; ++i) p = std::max(p, std::fabs(y[i]));
    return p;
}

} // namespace pedaltest
