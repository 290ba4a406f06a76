#pragma once
#include <string>

#include <immintrin.h>

#include "dsp/blocks/dynamics/DynamicsLaw.h"
#include "dsp/framework/FxCommon.h"

// Soft-knee feed-forward compressor that amp models embed as their last dynamic stage. It has
// no registry id: an owner builds it, powers it on, sets its six knobs, forwards rate changes
// and runs it in place on its own mono buffer.
namespace zemaOneTwin {
struct TwinEnvelope;
}

class zemaOnePostComp : public FxCommon {
public:
    static constexpr int kNumParams = 6;

    zemaOnePostComp();

    void setParameter(int index, float x) override;
    float getParameter(int index) override;
    std::wstring getParameterText(int index) override;
    std::wstring getParameterText(int index, float x) override;
    int getNumParameters() override { return kNumParams; }
    void reset() override { m_env.reset(); }
    void onSampleRateChanged() override;
    using FxCommon::process;
    void process(float** in, float** out, int n) override;

    // The compressor itself on one buffer (in may equal out), without bypass or fades.
    void processBlock(const float* in, float* out, int n);
    // processBlock here and o.processBlock(inB, outB, n) with the two envelopes in one loop.
    void processBlockTwin(zemaOnePostComp& o, const float* inA, float* outA, const float* inB, float* outB, int n);

    // processBlockTwin in three steps, for owners that make both inputs inside the envelopes' own
    // loop (zemaOneTwin::envelopesBody): twinStart() before the first chunk of at most
    // zemaOneTwin::kChunk samples, twinChunk() with the chunk's rows and flat bits after each,
    // twinEnd() last. Only where twinEnvelopesFused() holds (else processBlockTwin).
    zemaOneTwin::TwinEnvelope twinStart(zemaOnePostComp& o);
    void twinChunk(zemaOnePostComp& o, const float* x, float* outA, const float* y, float* outB, int m, float* level,
                   float* lg, int flatBits);
    void twinEnd(zemaOnePostComp& o, const zemaOneTwin::TwinEnvelope& t);
    static bool twinEnvelopesFused();

    // Probes for owners and tests.
    float envelope() const { return m_env.value; }
    float attackCoef() const { return m_attackCoef; }
    float releaseCoef() const { return m_releaseCoef; }
    float ratio() const { return m_ratio; }
    const DynLaw::SoftKnee& knee() const { return m_knee; }
    float makeUpGain() const { return m_makeUp; }

private:
    // Run by setParameter on each knee change, so the calls need not compare the knee.
    void refreshFlat();
    // The bodies of twinStart() and twinChunk(), inlined into processBlockTwin() too.
    zemaOneTwin::TwinEnvelope startTwin(zemaOnePostComp& o);
    void chunkTwin(zemaOnePostComp& o, const float* x, float* outA, const float* y, float* outB, int m, float* level,
                   float* lg, int flatBits);
    float m_knob[kNumParams] = {0.2f, 0.1f, 1.f, 0.5f, 0.5f, 1.f / 6.f};
    DynLaw::Envelope m_env;
    float m_attackMs = 20.f;
    float m_releaseMs = 400.f;
    float m_attackCoef = 1.f;
    float m_releaseCoef = 1.f;
    float m_ratio = 1.7f;
    double m_k = 1.0 - 1.0 / double(1.7f); // 1 - 1/ratio, kept with the ratio
    DynLaw::SoftKnee m_knee;
    DynLaw::SoftKnee m_flatKnee{0.f, 0.f, -1.f, 0.f, 0.f}; // the knee m_flatBelow was taken for (none yet)
    double m_flatBelow = 0.0;
    float m_makeUp = 1.2589254f;
};
