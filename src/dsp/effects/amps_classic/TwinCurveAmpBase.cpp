/*
 * Runs an amp's front stages, a shared oversampled two-curve tube section and its back stages, for
 * one channel in kernel() or for two amps at once in processTwin(). front() carries the signal
 * from in to out, and what follows works in place on out. Both paths keep the same stage order, so
 * a change to one belongs in the other too.
 */
#include "dsp/effects/amps_classic/TwinCurveAmps.h"

#include "dsp/effects/amps_classic/ClassicLanes.h"

// downSample() is handed only out, so both curves have to leave their results in the buffer
// upSample() returned.
void TwinCurveAmpBase::tubeSection(float* out, int n, bool interStage) {
    const int N = n * m_factor;
    float* os = upSample(out, n);
    m_tube1.vDSP_poly4BiasProcess(os, os, N);
    // Takes off the offset the biased first curve adds, which would otherwise shift the second
    // curve's working point.
    m_dcOver.DCBlockProcess(os, os, N);
    if (interStage) m_interStage.process(os, os, N);
    m_tube2.vDSP_poly4BiasProcess(os, os, N);
    downSample(out, n);
    m_dcBase.DCBlockProcess(out, out, n);
}

void TwinCurveAmpBase::kernel(const float* in, float* out, int n) {
    front(in, out, n);
    tubeSection(out, n, m_interStageOn);
    back(out, n);
}

// tubeSection() of a on outA and of b on outB, both DC blockers and inter-stage filters in two
// lanes (each lane DCBlockProcess's or process's arithmetic).
void TwinCurveAmpBase::tubeSectionPair(TwinCurveAmpBase& a, TwinCurveAmpBase& b, float* outA, float* outB, int n) {
    using namespace ClassicLanes;
    float *osA, *osB;
    const int N = upFirstCurvePair(a, b, outA, outB, n, osA, osB);
    if (a.m_interStageOn && b.m_interStageOn) {
        // One loop: the filter's recursion runs under the DC block's.
        eitherForm([&] {
            DcPair dc(a.m_dcOver, b.m_dcOver);
            FiltBiquad::Run ra = a.m_interStage.run(), rb = b.m_interStage.run();
            FiltBiquad::RunPair inter(ra, rb);
            pairLoop(osA, osA, osB, osB, N, [&](__m128 x) { return inter(dc(x)); });
            dc.keep();
            // store() hands the lanes back to ra and rb before keep() saves them in the filters;
            // without both, the next block would start from stale filter state.
            inter.store(ra, rb);
            a.m_interStage.keep(ra);
            b.m_interStage.keep(rb);
        });
    } else {
        dcPair(a.m_dcOver, b.m_dcOver, osA, osA, osB, osB, N);
        if (a.m_interStageOn) a.m_interStage.process(osA, osA, N);
        if (b.m_interStageOn) b.m_interStage.process(osB, osB, N);
    }
    curve4Pair(a.m_tube2, osA, b.m_tube2, osB, N);
    downSamplePair(a, b, outA, outB, n);
    dcPair(a.m_dcBase, b.m_dcBase, outA, outA, outB, outB, n);
}

bool TwinCurveAmpBase::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& b = static_cast<TwinCurveAmpBase&>(twin);
    if (!canPair(b, mine, theirs)) return false;
    ClassicLanes::twinChunks(mine, theirs, [&](const float* inA, float* outA, const float* inB, float* outB, int m) {
        frontPair(b, inA, outA, inB, outB, m);
        tubeSectionPair(*this, b, outA, outB, m);
        backPair(b, outA, outB, m);
    });
    return true;
}
