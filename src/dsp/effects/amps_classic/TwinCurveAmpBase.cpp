#include "dsp/effects/amps_classic/TwinCurveAmps.h"

void TwinCurveAmpBase::tubeSection(float* out, int n, bool interStage) {
    const int N = n * m_factor;
    float* os = upSample(out, n);
    m_tube1.vDSP_poly4BiasProcess(os, os, N);
    m_dcOver.DCBlockProcess(os, os, N);
    if (interStage) m_interStage.process(os, os, N);
    m_tube2.vDSP_poly4BiasProcess(os, os, N);
    downSample(out, n);
    m_dcBase.DCBlockProcess(out, out, n);
}
