/*
 * Convolves up to two channels with an impulse response, then delays, filters and blends the
 * result with the dry input. The samples received stay untouched in m_received; rebuild derives
 * the working taps from them when the samples, the length or the source rate change, and publishes
 * a finished Response through m_response. process and reset acquire it from there. The other knobs
 * set the mix, level, cuts and a delay target directly. Ring position, gliding delay and filter
 * states are kept per channel, but the wet buffer is shared, so the channels run one after the
 * other.
 */
#include "dsp/effects/amps_designer/zemaIRLoader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "dsp/blocks/resample/Resample.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/framework/FxRegistry.h"

namespace {
constexpr auto kTable = [] {
    constexpr float kDefaults[zemaIRLoader::kNumParams] = {1.f, 0.f, 0.f, 1.f, 0.f, 0.4f, 0.f, 1.f, -1.f};
    std::array<DSPLib::ParamSpec, zemaIRLoader::kNumParams> t{};
    for (int i = 0; i < zemaIRLoader::kNumParams; ++i) t[size_t(i)] = Designer::knob(i, kDefaults[i]);
    // The response's own rate in Hz, not a knob; -1 (or any rate outside 8..384 kHz) takes the
    // response as it is. It is applied first, so the length works on the right response.
    t[8].lo = -1.f;
    t[8].hi = zemaIRLoader::kMaxRate;
    t[8].order = -1;
    return t;
}();

// At full knob this reaches 20 + 680 = 700 Hz, the figure paramText prints there.
float lowCutHz(float k) { return 20.f + 680.f * Taper::curve(0, k); }
float highCutHz(float k) { return 3000.f + 11000.f * Taper::curve(0, k); }
// Knob 0 gives 64 taps, 0.5 gives 1056 and 1 gives 2048, but no more than the response holds.
int firLength(float k, int usable) { return std::min(usable, int(k * 1984.f + 64.f)); }
} // namespace

zemaIRLoader::zemaIRLoader() : ParamFx(kTable) {
    for (auto& r : m_ring) r.assign(size_t(kRing), 0.f);
    m_wet.assign(size_t(DSPLib::kMaxBlockSize), 0.f);
    // Until a response is loaded the stage holds a unit impulse, so the convolution passes the
    // signal unchanged.
    m_received.assign(256, 0.f);
    m_received[0] = 1.f;
    applyDefaults();
    m_response.acquire(); // nothing runs yet: take the first response now
}

void zemaIRLoader::onSampleRateChanged() {
    // The stored values are applied again after this, and knob 8 rebuilds the response.
}

void zemaIRLoader::rebuild() {
    const float rate = LibCommon::sampleRate;
    const float irRate = param(8);
    // The range test is negated so that a NaN rate also counts as out of range. The built-in
    // impulse has no rate of its own and is not resampled.
    const bool asIs = !(irRate >= kMinRate && irRate <= kMaxRate) || !m_hasData;
    auto r = std::make_unique<Response>();
    std::vector<float> work;
    int usable = int(m_received.size());
    if (!asIs && irRate != rate) {
        const float ratio = rate / irRate;
        const int count = int(m_received.size());
        const int e = int(float(count) * ratio * 1.25f);
        // Room for a quarter more than the expected length, or two samples more if that is larger:
        // 1000 samples at ratio 2 get 2500, while 4 samples at ratio 0.5 get 4 instead of 2.
        work.assign(size_t(std::max(e, int(float(count) * ratio) + 2)), 0.f);
        Resample rs;
        rs.setParameter(0, 0.f);
        rs.setParameter(1, ratio);
        int m = 0;
        rs.process(m_received.data(), work.data(), count, m);
        m = std::clamp(m, 0, int(work.size()));
        double in2 = 0.0, out2 = 0.0;
        // The factor is an energy ratio without a square root. Doubling the rate roughly doubles
        // both the sum of squares and the gain of the convolution, so in2 / out2 = 0.5 restores
        // the loudness.
        for (float v : m_received) in2 += double(v) * v;
        for (int i = 0; i < m; ++i) out2 += double(work[size_t(i)]) * work[size_t(i)];
        // A silent response has nothing to match: it keeps a factor of 1 instead of 0/0.
        r->norm = out2 > 0.0 && in2 > 0.0 ? float(in2 / out2) : 1.f;
        usable = m;
    } else {
        work = m_received;
    }
    r->taps = std::max(1, firLength(param(7), usable));
    for (ProcessFIR& f : r->fir) {
        f.SetFIRLength(r->taps);
        std::vector<float> taps(size_t(r->taps), 0.f);
        std::copy_n(work.begin(), std::min(size_t(r->taps), work.size()), taps.begin());
        f.SetFIRCoef(taps.data());
    }
    m_response.publish(std::move(r));
}

void zemaIRLoader::onParameter(int index, float k) {
    switch (index) {
    case 0: m_mix = k; break;
    case 1:
        m_lowCutOn = k != 0.f;
        for (FiltBiquad& f : m_hp) f.setHP(0.f, lowCutHz(k), 1.f);
        break;
    case 3:
        m_highCutOn = k != 1.f;
        for (FiltBiquad& f : m_lp) f.setLP(0.f, highCutHz(k), 1.f);
        break;
    case 5: m_level = float(std::pow(10.0, (30.0 * k - 24.0) / 20.0)); break;
    // Only the target changes here; kernel glides each channel towards it. At 48 kHz a full knob
    // means 960 samples.
    case 6: m_delayTarget = LibCommon::sampleRate * (20.f * k * 0.001f); break;
    case 7:
    case 8: rebuild(); break;
    default: break;
    }
}

std::wstring zemaIRLoader::paramText(int index, float k) const {
    switch (index) {
    case 0: case 7: return wstringWithFormat(L"%1.0f%%", double(k) * 100.0);
    case 1:
        if (k == 0.f) return L"off";
        if (k == 1.f) return L"700Hz";
        return wstringWithFormat(L"%1.1fHz", double(lowCutHz(k)));
    case 3:
        if (k == 1.f) return L"off";
        return wstringWithFormat(L"%1.1fkHz", double(highCutHz(k)) / 1000.0);
    case 5: return wstringWithFormat(L"%1.1fdB", 30.0 * k - 24.0);
    case 6: return wstringWithFormat(L"%1.1fms", 20.0 * k);
    default: return Designer::tenths(k);
    }
}

bool zemaIRLoader::getBinaryData(int id, void* buffer, int size) {
    // A response longer than the destination gives its first samples: the preset keeps 2048.
    if (id != 0 || !buffer || size < int(sizeof(float))) return false;
    // Only whole samples are copied: a 10-byte buffer receives two.
    const size_t count = std::min(m_received.size(), size_t(size) / sizeof(float));
    std::memcpy(buffer, m_received.data(), count * sizeof(float));
    return true;
}

int zemaIRLoader::getBinaryDataSize(int id) { return id == 0 ? int(m_received.size() * sizeof(float)) : 0; }

bool zemaIRLoader::setBinaryData(int id, void* data, int size) {
    // Under one sample there is no response to take.
    if (id != 0 || !data || size < 4) return false;
    const size_t count = size_t(size) / 4;
    std::vector<float> samples(count);
    std::memcpy(samples.data(), data, count * sizeof(float));
    for (float& v : samples)
        if (!std::isfinite(v)) v = 0.f; // a broken sample must not poison the convolution
    m_received = std::move(samples);
    // Must be set before rebuild, which otherwise ignores the source rate.
    m_hasData = true;
    rebuild();
    return true;
}

void zemaIRLoader::reset() {
    if (Response* r = m_response.acquire())
        for (ProcessFIR& f : r->fir) f.clearHistory();
    for (int c = 0; c < 2; ++c) {
        m_hp[c].clearState();
        m_lp[c].clearState();
        // Only the span a delay can reach is ever read back.
        const int reach = 2 * 1920 + 4;
        for (int k = 0; k < reach; ++k) m_ring[c][size_t((m_write[c] - k + kRing) % kRing)] = 0.f;
        // Starting on the target leaves no glide to be heard after a reset.
        m_delay[c] = m_delayTarget;
    }
}

void zemaIRLoader::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        // Acquired once per call, so both channels and all their blocks use the same response.
        Response* r = m_response.acquire();
        const int channels = std::min(p.iChannels, 2);
        for (int c = 0; c < channels; ++c) {
            for (int pos = 0; pos < p.iSamples; pos += DSPLib::kMaxBlockSize) {
                const int m = std::min(p.iSamples - pos, DSPLib::kMaxBlockSize);
                kernel(p.ppIn[c] + pos, p.ppOut[c] + pos, m, c, r);
            }
        }
    });
}

void zemaIRLoader::kernel(const float* in, float* out, int n, int ch, Response* r) {
    if (n <= 0) return;
    float* wet = m_wet.data();
    if (r) {
        r->fir[ch].Process(in, wet, n);
        if (r->norm != 1.f)
            for (int i = 0; i < n; ++i) wet[i] *= r->norm;
    } else {
        std::copy(in, in + n, wet);
    }
    float* ring = m_ring[ch].data();
    int w = m_write[ch];
    // Double, because ring positions go past 262144, where a float resolves only 1/32 of a sample.
    double d = m_delay[ch];
    const double target = m_delayTarget;
    for (int i = 0; i < n; ++i) {
        // Each sample closes 1% of the gap, so a jump from 0 to 960 samples takes about 1600
        // samples to settle. The snap below ends the approach.
        d = d + (target - d) * 0.01;
        if (std::fabs(target - d) < 0.0001) d = target;
        // Written before it is read, since a delay under one sample needs the current value: a
        // delay of 0.25 gives f = 0.75, three quarters of this sample and one quarter of the
        // previous one.
        ring[w] = wet[i];
        double rp = double(w) - d;
        if (rp < 0.0) rp += kRing;
        int idx = int(rp);
        float f = float(rp - idx);
        // A tiny negative position plus kRing can round up to kRing itself, which is one past the
        // end.
        if (idx >= kRing) idx = 0, f = 0.f;
        const int next = idx + 1 < kRing ? idx + 1 : 0;
        wet[i] = f * ring[next] + ring[idx] * (1.f - f);
        if (++w >= kRing) w = 0;
    }
    m_write[ch] = w;
    m_delay[ch] = d;
    FiltBiquad* cuts[] = {&m_hp[ch], &m_lp[ch]};
    // Picks a run of the two cuts: 0 to 1 for the low cut alone, 1 to 2 for the high cut alone, 0
    // to 2 for both and an empty run for neither.
    const int from = m_lowCutOn ? 0 : 1, to = m_highCutOn ? 2 : 1;
    FiltBiquad::vDSP_processCascade(cuts + from, to - from, wet, wet, n);
    const float mix = m_mix, level = m_level;
    // The dry input is read only at the index being written, so out may be the same buffer as in.
    // The level scales dry and wet alike.
    for (int i = 0; i < n; ++i) out[i] = ((1.f - mix) * in[i] + mix * wet[i]) * level;
}

OV_REGISTER_FX(zemaIRLoader);
