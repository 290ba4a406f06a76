/*
 * Samples converted to the internal rate queue in a ring and leave it 64 at a time. Each such hop
 * transforms the latest 1024 samples, compares the phases with those of the hop before to get the
 * bin frequencies, and moves an envelope per bin towards the new magnitude. The getters copy the
 * results of the last completed hop, so a block too short to complete one leaves them unchanged.
 */
#include "dsp/blocks/pitch/PvGetSynthInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/vdsp/Lanes.h"
#include "platform/vdsp/vDSP.h"

PvGetSynthInfo::PvGetSynthInfo()
{
    m_frame.resizeTo(2 * N);
    m_phase[0].resizeTo(N / 2);
    m_phase[1].resizeTo(N / 2);
    m_mag.resizeTo(N / 2);
    m_trueFreq.resizeTo(N / 2);
    m_envelope.resizeTo(N / 2);
    m_expected.resizeTo(N / 2);
    m_binIndex.resizeTo(N / 2);
    m_fft.status_init(N, OVFFTWrapper::kHann);
    // Phase advance of bin 1 over one hop: 2 pi 64 / 1024, about 0.393 rad, so bin 16 turns
    // exactly once per hop.
    m_omega = float(2.0 * M_PI * kHop / N);
    m_invOmega = 1.0f / m_omega;
    for (int k = 0; k < N / 2; ++k) {
        m_expected[k] = float(k) * m_omega;
        m_binIndex[k] = float(k);
    }
    m_front.prepare(m_rate);
    m_ring.allocate(pv::maxInternalBlock(m_rate) + 2 * kHop);
}

void PvGetSynthInfo::setSampleRate(float rate)
{
    // Written as a negation so that NaN, which fails both comparisons, is refused too.
    if (!(rate >= pv::kMinRate && rate <= pv::kMaxRate))
        return;
    m_rate = rate;
    m_front.prepare(rate);
    m_ring.allocate(pv::maxInternalBlock(rate) + 2 * kHop);
}

void PvGetSynthInfo::setAttack(float attack)
{
    if (!std::isnan(attack))
        m_attack = std::clamp(attack, 0.0f, 1.0f);
}

void PvGetSynthInfo::setDecay(float decay)
{
    if (!std::isnan(decay))
        m_decay = std::clamp(decay, 0.0f, 1.0f);
}

void PvGetSynthInfo::reset()
{
    m_ring.clear();
    m_front.reset();
    // With the phases zeroed, the first hop afterwards measures its phase change from zero.
    m_phase[0].clear();
    m_phase[1].clear();
    m_frame.clear();
    m_frameStart = 0;
    m_toggle = 0;
    m_envelope.clear();
}

void PvGetSynthInfo::process(const float* in, float*, int n)
{
    for (int done = 0; done < n;) {
        const int len = std::min(pv::kMaxHostBlock, n - done);
        int m = 0;
        const float* x = m_front.convert(in + done, len, m);
        core_process(x, m);
        done += len;
    }
}

void PvGetSynthInfo::core_process(const float* in, int n)
{
    float* frame = m_frame.data;
    if (!frame)
        return;
    while (n > 0) {
        // Fewer than kHop samples remain after the inner loop, so there is room again and the
        // outer loop advances.
        const int take = std::min(n, m_ring.room());
        m_ring.push(in, take);
        in += take;
        n -= take;
        while (m_ring.size() >= kHop) {
            // The frame is the N samples from m_frameStart of a line twice as long, each sample
            // kept at both positions N apart: the next window then starts one hop on, with no
            // shift of the other N - kHop.
            float* const last = frame + m_frameStart + N - kHop;
            m_ring.pop(last, kHop);
            // With the start at 64, the new hop goes to 1024..1087 and its copy to 0..63, where
            // the window needs it once the start is back at 0.
            std::memcpy(m_frameStart == 0 ? last + N : last - N, last, sizeof(float) * size_t(kHop));
            hop();
            m_frameStart = m_frameStart + kHop == N ? 0 : m_frameStart + kHop;
        }
    }
}

void PvGetSynthInfo::hop()
{
    float* cur = m_phase[m_toggle].data;
    const float* prev = m_phase[1 - m_toggle].data;
    m_fft.forward_transform(m_frame.data + m_frameStart);
    m_fft.get_phase(cur, kBins);
    m_fft.get_magnitude(m_mag.data, kBins);
    // The result is in bins; the scaling below makes it Hz, at about 43.07 Hz per bin (10.5
    // becomes about 452).
    pv::binFrequency(prev, cur, m_expected.data, m_binIndex.data, m_invOmega, m_trueFreq.data, kBins);
    const float hzPerBin = pv::kInternalRate / float(N);
    vDSP_vsmul(m_trueFreq.data, 1, &hzPerBin, m_trueFreq.data, 1, vDSP_Length(kBins));
    float* env = m_envelope.data;
    const float* mag = m_mag.data;
    const float a = m_attack, d = m_decay;
    // Both branches in four lanes, the one taken kept: each lane's operations as the plain loop's.
    lanes::each(kBins, [&](int k, auto tag) {
        using T = decltype(tag);
        const T e = lanes::get<T>(env + k), M = lanes::get<T>(mag + k);
        // A fall heads for 0.000001, not for M, so it may pass below M and rise again next hop.
        // With a decay of 0.1, 1.0 becomes 0.9, then 0.81.
        const T rise = e + (M - e) * a, fall = e + (0.000001f - e) * d;
        lanes::put(env + k, M > e ? rise : fall);
    });
    // The phases just written become the previous ones of the next hop.
    m_toggle ^= 1;
    ++m_hops;
}

void PvGetSynthInfo::getBinMagnitude(float* dst, int count) const
{
    const int n = std::clamp(count, 0, N / 2);
    std::copy(m_envelope.data, m_envelope.data + n, dst);
}

void PvGetSynthInfo::getBinTrueFreq(float* dst, int count) const
{
    const int n = std::clamp(count, 0, N / 2);
    std::copy(m_trueFreq.data, m_trueFreq.data + n, dst);
}
