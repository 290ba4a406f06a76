#pragma once
// The clean stage set of the lo-fi and the transistor-clean models: preamp, multiband stage,
// two-branch tone stack with a bright shelf, push-pull power stage and transformer, with the
// same constants and maps in both. The owners drive it from their own knobs.
#include "dsp/effects/amps_staged/StagedAmp.h"

namespace Staged {

// shifted(w, m, st) (the same bits) with the curve on a copy of the clipper: the run never has
// its address taken, so its envelope stays in a register instead of going through the stack
// every sample.
inline void shiftedInRegisters(float* w, int m, ShiftedStage& st)
{
    ShiftedStage s = st.run();
    const RationalClipper c = s.r;
    for (int i = 0; i < m; ++i) w[i] = s.drive(w[i]);
    curvePass(w, m, c, s.rest, s.gOut);
    st.keep(s);
}
// shifted(st1) then shifted(st2) likewise, the second's serial pass a piece behind the first's.
inline void shiftedPairInRegisters(float* w, int m, ShiftedStage& st1, ShiftedStage& st2)
{
    ShiftedStage a = st1.run(), b = st2.run();
    const RationalClipper ca = a.r, cb = b.r;
    overlapped(
        m, [&](int i) { w[i] = a.drive(w[i]); }, [&](int from, int len) { curvePass(w + from, len, ca, a.rest, a.gOut); },
        [&](int i) { w[i] = b.drive(w[i]); });
    curvePass(w, m, cb, b.rest, b.gOut);
    st1.keep(a);
    st2.keep(b);
}

struct CleanStages {
    static constexpr int F = 4;

    // Preamp.
    FiltOnePole preHpIn, preHpOut;
    Bank<2> preShelves;
    OversampledSection preSection;
    ShiftedStage stage1, stage2;
    // Multiband.
    Multiband mb;
    // Tone stack.
    TwoBranchStack<4, 4, 2, 3> stack;
    Bank<1> bright;
    bool brightOn = true;
    // Power stage.
    OversampledSection powerSection;
    NonLinearPushPull push;
    FiltOnePole powerInnerHp, powerOutHp;
    TransformerStage transformer;

    void init(float rate);
    void clear();
    // Preamp and multiband stage, in to x.
    void front(const float* in, float* x, int n);
    // front() after its input line (preHpIn, preShelves), for owners that run it in their own.
    void preamp(float* x, int n);
    // Tone stack, power stage and transformer, in place.
    void back(float* x, int n);
    // front() and back() here (x) and on o (y) with their serial loops in one pass.
    void frontTwin(CleanStages& o, const float* inA, float* x, const float* inB, float* y, int n);
    void backTwin(CleanStages& o, float* x, float* y, int n);

    void setPreGain(float g) { stage1.gIn = g * 2.8183827f; }
    void setVolume(float v);
    void setBass(float b);
    void setMiddle(float m);
    void setTreble(float r);
};

} // namespace Staged
