// The post-compressor tail of two channels in one loop: the output high-pass (a recursion of
// about ten cycles a step), the transformer and the gain feed the compressors' envelopes (a
// recursion of about twenty) sample by sample, so the high-pass's chain runs in the shadow of
// the envelopes' instead of before it.
#include "dsp/effects/amps_staged/StagedAmp.h"

#include <algorithm>

#include <immintrin.h>

#include "dsp/blocks/dynamics/zemaOnePostComp.h"
#include "dsp/blocks/dynamics/zemaOnePostCompTwin.h"

namespace Staged {
namespace {

constexpr int kHist = TransformerStage::kHistory;

// Pairs (A, B) of the high-passes' outputs: the kHist before the chunk, then the chunk's.
struct TailChunk {
    alignas(16) float hp[kHist + zemaOneTwin::kChunk][2];
};
static_assert(kHist % 4 == 0);

#define OV_TAIL_INLINE __attribute__((target("avx2"), always_inline)) inline

// The histories as pairs (A, B) at the front of c.
OV_TAIL_INLINE void takeHistories(TailChunk& c, const float* ha, const float* hb)
{
    for (int j = 0; j < kHist; j += 4) {
        const __m128 a = _mm_loadu_ps(ha + j), b = _mm_loadu_ps(hb + j);
        _mm_storeu_ps(c.hp[j], _mm_unpacklo_ps(a, b));
        _mm_storeu_ps(c.hp[j + 2], _mm_unpackhi_ps(a, b));
    }
}
// The last kHist pairs of a chunk of m to the front: every load before any store, as the two
// spans overlap when m < kHist.
OV_TAIL_INLINE void slideHistories(TailChunk& c, int m)
{
    __m256 v[kHist / 4];
    for (int j = 0; j < kHist / 4; ++j) v[j] = _mm256_loadu_ps(c.hp[m + 4 * j]);
    for (int j = 0; j < kHist / 4; ++j) _mm256_storeu_ps(c.hp[4 * j], v[j]);
}
// The front pairs back into each channel's own order.
OV_TAIL_INLINE void splitHistories(const TailChunk& c, float* a, float* b)
{
    for (int j = 0; j < kHist; j += 4) {
        const __m128 lo = _mm_loadu_ps(c.hp[j]), hi = _mm_loadu_ps(c.hp[j + 2]);
        _mm_storeu_ps(a + j, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(b + j, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    }
}

__attribute__((target("avx2"))) void tailTwin(FiltOnePole& hpA, TransformerStage& trA, zemaOnePostComp& compA, float* a,
                                              FiltOnePole& hpB, TransformerStage& trB, zemaOnePostComp& compB, float* b,
                                              float gain, int n)
{
    TailChunk c;
    takeHistories(c, trA.history(), trB.history());
    auto ra = hpA.hpRun();
    auto rb = hpB.hpRun();
    duo::Hp h(ra, rb);
    const int d = trA.delay();
    const __m128 vk = duo::two(trA.shapeK(), trB.shapeK()), vl = duo::two(trA.shapeLimit(), trB.shapeLimit());
    const __m128 vg = _mm_set1_ps(gain);
    __m128 lastGain = _mm_setzero_ps();
    float level[2 * zemaOneTwin::kChunk], lg[2 * zemaOneTwin::kChunk];
    zemaOneTwin::TwinEnvelope t = compA.twinStart(compB);
    for (int pos = 0; pos < n; pos += zemaOneTwin::kChunk) {
        const int m = std::min(zemaOneTwin::kChunk, n - pos);
        float* x = a + pos;
        float* y = b + pos;
        // Per sample the operations of HPF_Process, TransformerStage::process and scaleInto.
        const auto in = [&](int i) __attribute__((always_inline)) {
            const __m128 v = h(duo::load(x, y, i));
            _mm_storel_pi(reinterpret_cast<__m64*>(c.hp[kHist + i]), v);
            const __m128 vd = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(c.hp[kHist + i - d])));
            const __m128 diff = _mm_sub_ps(v, vd);
            const __m128 g = _mm_min_ps(_mm_mul_ps(_mm_mul_ps(vk, diff), diff), vl);
            lastGain = g;
            const __m128 s = _mm_mul_ps(_mm_add_ps(v, _mm_mul_ps(g, diff)), vg);
            duo::store(x, y, i, s);
            return s;
        };
        const int flatBits = zemaOneTwin::envelopesBody(t, in, m, level, lg, level + m, lg + m);
        compA.twinChunk(compB, x, x, y, y, m, level, lg, flatBits);
        slideHistories(c, m);
    }
    compA.twinEnd(compB, t);
    h.keep(ra, rb);
    hpA.keep(ra);
    hpB.keep(rb);
    float lastA[kHist], lastB[kHist];
    splitHistories(c, lastA, lastB);
    trA.keep(lastA, _mm_cvtss_f32(lastGain));
    trB.keep(lastB, duo::hi(lastGain));
}

} // namespace

bool postTailTwin(FiltOnePole& hpA, TransformerStage& trA, zemaOnePostComp& compA, float* a, FiltOnePole& hpB,
                  TransformerStage& trB, zemaOnePostComp& compB, float* b, float gain, int n)
{
    if (!zemaOnePostComp::twinEnvelopesFused() || trA.delay() != trB.delay()) return false;
    if (n > 0) tailTwin(hpA, trA, compA, a, hpB, trB, compB, b, gain, n);
    return true;
}

} // namespace Staged
