#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/resample/RateBridge.h"
#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/effects/reverb/FreeverbTank.h"
#include "dsp/effects/reverb/SectionCascade.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// One second-order section of the dispersion chain: a double-precision per-sample path and a
// single-precision block path, each with its own memory. The block path's memory carries over
// any change of block length.
class sprAllPassRuvo {
public:
    virtual ~sprAllPassRuvo() = default;
    // Zeroes the per-sample memory and the coefficients (give setCoeffs before use).
    void clear();
    // Zeroes the block path's memory.
    void clearHistory() { hx1 = hx2 = hy1 = hy2 = 0.f; }
    void setCoeffs(double b0, double b1, double b2, double a1, double a2);
    double computeSample(double x);
    virtual double tick(double v) { return computeSample(v); }
    // in and out may be the same array.
    virtual void process(const float* in, float* out, int n);

private:
    double x = 0, x1 = 0, x2 = 0, y = 0, y1 = 0, y2 = 0;
    double a1 = 0, a2 = 0, b0 = 0, b1 = 0, b2 = 0;
    float fb0 = 0.f, fb1 = 0.f, fb2 = 0.f, fa1 = 0.f, fa2 = 0.f;
    float hx1 = 0.f, hx2 = 0.f, hy1 = 0.f, hy2 = 0.f;
};

// Mono spring engine with two wet signals from one input: a filtered input through a delay
// ring whose feedback passes 30 all-pass sections (the dispersion that makes the chirp), and a
// Freeverb tail in parallel. Both are shelved, toned and added, scaled by the mix, to each
// channel's own input. The spring runs at the host rate below 88199 Hz and at half of it above.
//
// The loop feeds back the ring output of 64 internal samples before, run in steps of at most 64
// samples, so the echo period (64 + delay - 1 plus the dispersion) is the same at every host
// block size; at half rate the host samples pair across blocks.
class springrevb : public ParamFx {
public:
    static constexpr int kNumParams = 21;
    static constexpr int kSections = 30;
    static constexpr int kRingLength = 8820;
    static constexpr int kLoopLatency = 64;
    // The most internal samples one streaming cascade call can take: its inputs run
    // kSections - 1 samples ahead, and only the last kLoopLatency loop outputs are known.
    static constexpr int kAhead = kLoopLatency - (kSections - 1);
    static const double kAllPass[kSections][2]; // a1, a2 of each all-pass row
    static const float kInputFilters[4][5];     // b0, b1, b2, a1, a2

    springrevb();
    ~springrevb() override;

    void capability(FxCapability& cap) override { cap.mode = 2; }
    void onSampleRateChanged() override;
    // One block; no power fade of its own (owners run it inside theirs).
    void process(const ProcessParam& p) override;
    // Two engines at one rate over one mono block each, in lockstep: their filter chains share
    // the lanes of a register. Each engine's samples equal those of its own process() call.
    static void processPair(springrevb& a, springrevb& b, const float* inA, const float* inB, float* outA,
                            float* outB, int n);
    // Zeroes every signal state: ring, loop, sections, filters, tail.
    void clear();
    void reset() override { clear(); }
    void setRevmodelCoefExchange(bool on) { m_tail.setExchangeFiltCoef(on); }

    // Probes for owners and tests.
    float springLevel() const { return m_springLevel; }
    float tailLevel() const { return m_tailLevel; }
    float loopGain() const { return m_loopGain; }
    int delay() const { return m_delay; }
    bool highPassTone() const { return m_highPass != 0; }
    float mix() const { return m_mix; }
    const revmodel& tail() const { return m_tail; }
    revmodel& tail() { return m_tail; }

protected:
    void onParameter(int index, float value) override;
    std::wstring paramText(int index, float value) const override;

private:
    void designShelf(int which);
    void designTone();
    // One piece of at most kLoopLatency internal samples.
    void runPiece(const float* x, float* wet, int n);
    // The piece's steps: to the internal rate (returns the internal count), the loop over the
    // filtered input in work, back to the host rate.
    int pieceDown(const float* x, int n);
    void pieceLoop(int m);
    // The loop's parts around the cascade: feedback taken from the loop memory, then the ring.
    void pieceFeedback(int m);
    void pieceRing(int m) { pieceRing(0, m); }
    // The ring over work[from .. from + m), the cascade's outputs in the feedback buffer.
    void pieceRing(int from, int m);
    // The streaming cascade's inputs for its next m outputs (at most kAhead): the feedback
    // kSections - 1 samples on, or from the first of them on a filling call. A loop gain other
    // than the one those inputs were scaled by takes the cascade back first.
    void streamFeed(int m);
    void pieceUp(float* wet, int n, int m);
    // After the pieces: tail, mix of spring and tail, output chain, added to the inputs.
    void finishChunk(const float* in0, const float* in1, float* out0, float* out1, int n);

    float m_springLevel = 1.f, m_tailLevel = 1.f, m_loopGain = 0.775f, m_type = 0.f, m_toneHz = 2000.f, m_mix = 0.5f;
    int m_delay = 2500;
    int m_highPass = 0;
    double m_ring[kRingLength] = {};
    int m_write = 0;
    FiltBiquad m_input[4];
    FiltBiquad m_tone;
    FiltBiquad m_shelf[3]; // output shelf 1, output shelf 2, tail shelf
    double m_shelfSet[3][3] = {{1, 1, 550}, {1, 1, 5500}, {1, 1, 5500}};
    sprAllPassRuvo m_sections[kSections];
    // The sections' block path, run as one wavefront; where AVX2 runs it streams, its inputs
    // fed kSections - 1 samples ahead (the feedback is known kLoopLatency samples ahead).
    reverb::RewindCascade<kSections, true, true, 256> m_cascade;
    float m_aheadGain = 0.f; // the loop gain the inputs fed ahead were scaled by
    // Memories of the input filters, the tail shelf, and the output shelves with the tone.
    BiquadLanes::Memory m_inputMem[4], m_tailShelfMem[1], m_outMem[3];
    revmodel m_tail;
    AutoBuffer m_x, m_tailOut, m_wet, m_work, m_feedback;
    float m_loopOut[kLoopLatency] = {};
    int m_loopPos = 0;
    RateBridge m_half;
    int m_holdPhase = 0;
    float m_hold = 0.f;
};
