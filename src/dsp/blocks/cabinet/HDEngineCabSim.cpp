#include "dsp/blocks/cabinet/HDEngineCabSim.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <type_traits>

#include "dsp/blocks/filters/BiquadSection.h"
#include "dsp/data/cab/CabData.h"
#include "dsp/framework/LibCommon.h"
#include "platform/vdsp/Lanes.h"

using namespace CabData;

namespace {
const CabEntry* centerDatabase(unsigned mic) {
    switch (mic) {
    case 1: return s_CabCenterDatabase_C_SM57_44;
    case 2: return s_CabCenterDatabase_C_MD421_44;
    case 3: return s_CabCenterDatabase_C_R_121_44;
    case 4: return s_CabCenterDatabase_C_C414_44;
    default: return nullptr;
    }
}
float s_unitImpulse[2048] = {1.f};
} // namespace

HDEngineCabSim::HDEngineCabSim()
    : m_centerBuf(size_t(DSPLib::kMaxBlockSize)), m_diffBuf(size_t(DSPLib::kMaxBlockSize)) {
    m_centerSrc = s_unitImpulse;
    m_centerLen = 2048;
    setFirLength(2048);
    setType(1, 2, 1, 1);
    designPosition();
}

void HDEngineCabSim::setType(unsigned model, unsigned size, unsigned group, unsigned microphone) {
    const long index = 3L * long(model) + long(size) - 2L;
    m_index = int(std::clamp(index, -1L, 1000L));
    m_group = group;
    m_mic = microphone;
    m_on = microphone != 0 && index != 0;
    if (index < 0 || index >= kNumEntries) return; // not an entry: responses unchanged
    if (group == 0 || group == 1) {
        if (const CabEntry* db = centerDatabase(microphone)) {
            m_centerSrc = db[index].response;
            m_centerLen = db[index].length;
            m_diffSrc = s_CabDiffDatabase_C_C414_44[index].response;
            m_diffLen = s_CabDiffDatabase_C_C414_44[index].length;
        }
        m_roomSrc = s_CabRoomDatabase_C_TLM_107_44[index].response;
        m_roomLen = s_CabRoomDatabase_C_TLM_107_44[index].length;
    }
    setFirLength(2048);
    loadResponses();
}

void HDEngineCabSim::loadResponses() {
    m_center.setResponse(m_centerSrc, m_centerLen);
    m_room.setResponse(m_roomSrc, m_roomLen);
    m_diff.setResponse(m_diffSrc, m_diffLen);
}

void HDEngineCabSim::setFirLength(int L) {
    if (L < 4) return;
    L = std::min(L, CabConvolver::kMaxLength);
    m_firLength = L;
    m_diffLength = L / 4;
    m_center.setFirLength(m_firLength);
    m_room.setFirLength(m_firLength);
    m_diff.setFirLength(m_diffLength);
}

void HDEngineCabSim::setPosition(float a, float b, float c) {
    auto clamp01 = [](float v, float prev) { return std::isnan(v) ? prev : std::clamp(v, 0.f, 1.f); };
    m_a = clamp01(a, m_a);
    m_b = clamp01(b, m_b);
    m_c = clamp01(c, m_c);
    m_p = m_a;
    designPosition();
}

void HDEngineCabSim::setSampleRate(float rate) {
    if (std::isfinite(rate) && rate > 0.f) m_hostRate = rate;
    m_p = m_a;
    designPosition();
}

void HDEngineCabSim::designPosition() {
    // Designed at the process-wide (host) rate; the frequencies scaled by k act at the listed
    // frequencies on the 44100 Hz stream.
    ++m_designs;
    const float k = m_hostRate / m_responseRate;
    const float c = m_c;
    m_lowShelf.setLS(-3.5f * c, 150.f * k, 3.f);
    m_highShelf.setHS(-5.f * c, 3400.f * k, 6.5f);
    m_peak500.setPK(2.f * c, 500.f * k, 1.f);
    m_peak1400.setPK(-2.f * c, 1400.f * k, 1.5f);
    m_peak2200.setPK(2.f * c, 2200.f * k, 2.7f);
}

const char* HDEngineCabSim::getName() const {
    const CabEntry* db = centerDatabase(m_mic);
    if ((m_group == 0 || m_group == 1) && db && m_index >= 0 && m_index < kNumEntries) return db[m_index].name;
    return "No HDEngineCab Data";
}

void HDEngineCabSim::reset() {
    m_center.clearHistory();
    m_room.clearHistory();
    m_diff.clearHistory();
    m_diffNeeded = false;
    for (auto& h : m_posHist) std::fill(std::begin(h), std::end(h), 0.f);
    std::fill(m_centerBuf.begin(), m_centerBuf.end(), 0.f);
    std::fill(m_diffBuf.begin(), m_diffBuf.end(), 0.f);
}

void HDEngineCabSim::vDSP_CenterProcess(const float* in, float* out, unsigned n) {
    if (!m_on) {
        if (in != out) std::memmove(out, in, sizeof(float) * n);
        return;
    }
    m_center.process(in, out, int(n));
    const float s = 0.2f * m_responseGain;
    for (unsigned i = 0; i < n; ++i) out[i] *= s;
}

void HDEngineCabSim::vDSP_RoomProcess(const float* in, float* out, unsigned n) {
    if (!m_roomOn) {
        if (in != out) std::memmove(out, in, sizeof(float) * n);
        return;
    }
    m_room.process(in, out, int(n));
    const float s = 0.2f * m_responseGain;
    for (unsigned i = 0; i < n; ++i) out[i] *= s;
}

void HDEngineCabSim::vDSP_DiffProcess(const float* in, float* out, unsigned n) {
    if (!m_on) {
        if (in != out) std::memmove(out, in, sizeof(float) * n);
        return;
    }
    m_diff.process(in, out, int(n));
}

void HDEngineCabSim::vDSP_Process(const float* in, float* out, unsigned n) {
    while (n > 0) {
        const int m = int(std::min(n, unsigned(DSPLib::kMaxBlockSize)));
        processChunk(in, out, m);
        in += m;
        out += m;
        n -= unsigned(m);
    }
}

void HDEngineCabSim::vDSP_ProcessPair(HDEngineCabSim& a, HDEngineCabSim& b, const float* in, float* outA,
                                      float* outB, unsigned n) {
    while (n > 0) {
        const int m = int(std::min(n, unsigned(DSPLib::kMaxBlockSize)));
        a.mixChunk(in, outA, m);
        b.mixChunk(in, outB, m);
        positionPair(a, b, outA, outB, m);
        in += m;
        outA += m;
        outB += m;
        n -= unsigned(m);
    }
}

void HDEngineCabSim::processChunk(const float* in, float* out, int n) {
    mixChunk(in, out, n);
    positionOne(out, n);
}

void HDEngineCabSim::positionOne(float* x, int n) {
    const FiltBiquad* const f[kPositionFilters] = {&m_lowShelf, &m_highShelf, &m_peak500, &m_peak1400, &m_peak2200};
    for (int k = 0; k < kPositionFilters; ++k) {
        BiquadSection s(*f[k], m_posHist[k]);
        for (int i = 0; i < n; ++i) x[i] = s.step(x[i]);
        s.save(m_posHist[k]);
    }
}

void HDEngineCabSim::packPair(const HDEngineCabSim& b) {
    const FiltBiquad* const fa[kPositionFilters] = {&m_lowShelf, &m_highShelf, &m_peak500, &m_peak1400, &m_peak2200};
    const FiltBiquad* const fb[kPositionFilters] = {&b.m_lowShelf, &b.m_highShelf, &b.m_peak500, &b.m_peak1400,
                                                    &b.m_peak2200};
    for (int k = 0; k < kPositionFilters; ++k) {
        const float ca[5] = {fa[k]->getB0(), fa[k]->getB1(), fa[k]->getB2(), fa[k]->getA1(), fa[k]->getA2()};
        const float cb[5] = {fb[k]->getB0(), fb[k]->getB1(), fb[k]->getB2(), fb[k]->getA1(), fb[k]->getA2()};
        for (int j = 0; j < 5; ++j) {
            float* row = m_pairCoefs[k][j];
            row[0] = ca[j], row[1] = cb[j], row[2] = row[3] = 0.f;
        }
    }
    m_pairWith = &b;
    m_pairDesigns[0] = m_designs;
    m_pairDesigns[1] = b.m_designs;
}

void HDEngineCabSim::positionPair(HDEngineCabSim& a, HDEngineCabSim& b, float* xa, float* xb, int n) {
    constexpr int K = kPositionFilters;
    // Both sides' coefficients stay packed in lanes until either side is designed again.
    if (a.m_pairWith != &b || a.m_pairDesigns[0] != a.m_designs || a.m_pairDesigns[1] != b.m_designs) a.packPair(b);
    const float(*c)[5][4] = a.m_pairCoefs;
    // Per filter, lanes 0 and 1 are a's and b's: X holds the last input, then the one before, Y the
    // same of the outputs, with b1 b2 and a1 a2 beside them in the same lanes. In series a
    // filter's output memory is its successor's input memory, so each filter's outputs start
    // from its successor's inputs (the last's from its own).
    __m128 X[K], Y[K], b0[K], bx[K], ay[K];
    for (int k = 0; k <= K; ++k) {
        const __m128 ra = _mm_loadu_ps(a.m_posHist[k < K ? k : K - 1]), rb = _mm_loadu_ps(b.m_posHist[k < K ? k : K - 1]);
        const __m128 t = k < K ? _mm_unpacklo_ps(ra, rb) : _mm_unpackhi_ps(ra, rb); // (a 2, b 2, a 1, b 1)
        const __m128 m = _mm_shuffle_ps(t, t, _MM_SHUFFLE(1, 0, 3, 2));               // (a 1, b 1, a 2, b 2)
        if (k < K) X[k] = m;
        if (k > 0) Y[k - 1] = m;
        if (k < K) {
            b0[k] = _mm_load_ps(c[k][0]);
            bx[k] = _mm_movelh_ps(_mm_load_ps(c[k][1]), _mm_load_ps(c[k][2]));
            ay[k] = _mm_movelh_ps(_mm_load_ps(c[k][3]), _mm_load_ps(c[k][4]));
        }
    }
    // Filter k takes sample t - k at step t: the five filters of one sample, each waiting on the
    // one before, would otherwise run one after another, where those of a step are independent.
    // Each filter sees its samples in order with the same arithmetic.
    const auto filter = [&](int k, __m128 x) {
        // b0 x0 + b1 x1 + b2 x2 - a1 y1 - a2 y2, left to right, in lanes 0 and 1.
        const __m128 px = _mm_mul_ps(bx[k], X[k]), py = _mm_mul_ps(ay[k], Y[k]);
        const __m128 s = _mm_add_ps(_mm_add_ps(_mm_mul_ps(b0[k], x), px), _mm_movehl_ps(px, px));
        const __m128 y = _mm_sub_ps(_mm_sub_ps(s, py), _mm_movehl_ps(py, py));
        X[k] = _mm_movelh_ps(x, X[k]);
        Y[k] = _mm_movelh_ps(y, Y[k]);
        return y;
    };
    const auto step = [&](int t, auto whole) {
        // From the last filter back, so each takes its input (its predecessor's last output)
        // before the predecessor makes the next.
#pragma GCC unroll 8
        for (int k = K - 1; k >= 0; --k) {
            const int i = t - k;
            if constexpr (!decltype(whole)::value) {
                if (i < 0 || i >= n) continue;
            }
            const __m128 x = k == 0 ? _mm_unpacklo_ps(_mm_load_ss(xa + i), _mm_load_ss(xb + i)) : Y[k - 1];
            const __m128 y = filter(k, x);
            if (k == K - 1) {
                _mm_store_ss(xa + i, y);
                _mm_store_ss(xb + i, _mm_shuffle_ps(y, y, 0x55));
            }
        }
    };
    // Every filter has a sample at steps K - 1 .. n - 1; before and after, some have.
    int t = 0;
    for (; t < K - 1; ++t) step(t, std::false_type{});
    for (; t < n; ++t) step(t, std::true_type{});
    for (; t < n + K - 1; ++t) step(t, std::false_type{});
    for (int k = 0; k < K; ++k) {
        // Each side's (x2, x1, y2, y1).
        _mm_storeu_ps(a.m_posHist[k], _mm_shuffle_ps(X[k], Y[k], _MM_SHUFFLE(0, 2, 0, 2)));
        _mm_storeu_ps(b.m_posHist[k], _mm_shuffle_ps(X[k], Y[k], _MM_SHUFFLE(1, 3, 1, 3)));
    }
}

void HDEngineCabSim::mixChunk(const float* in, float* out, int n) {
    // The centre goes straight into out (the mix reads each sample before writing it), so the
    // blend-0 chunk needs no copy; an out that is the input goes through the spare buffer.
    float* centre = out != in ? out : m_centerBuf.data();
    float* diffuse = m_diffBuf.data();
    vDSP_CenterProcess(in, centre, unsigned(n));
    const float p = m_p, q = 1.f - m_p;
    const bool skip = p == 0.f && m_on && !m_diffAlways;
    if (skip && !m_diffNeeded) {
        // Blend 0: the mix is the centre itself (1 c + 0 d == c) unless c is -0 (the sign
        // then follows d) or not finite; otherwise the diffuse filter only takes its input.
        uint32_t odd = 0;
        for (int i = 0; i < n; ++i) {
            uint32_t u;
            std::memcpy(&u, centre + i, sizeof u);
            odd |= uint32_t(u == 0x80000000u) | uint32_t((u & 0x7f800000u) == 0x7f800000u);
        }
        if (odd == 0) {
            m_diff.feed(centre, n);
            if (centre != out) std::memcpy(out, centre, sizeof(float) * size_t(n));
        } else {
            m_diffNeeded = true; // from here on until reset, as computed
        }
    }
    if (!skip || m_diffNeeded) {
        vDSP_DiffProcess(centre, diffuse, unsigned(n));
        lanes::each(n, [&](int i, auto tag) {
            using T = decltype(tag);
            const T c = lanes::get<T>(centre + i), d = lanes::get<T>(diffuse + i);
            lanes::put(out + i, lanes::splat<T>(q) * c + lanes::splat<T>(p) * d);
        });
    }
}
