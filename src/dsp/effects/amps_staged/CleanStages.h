#pragma once
// The clean stage set of the lo-fi and the transistor-clean models: preamp, multiband stage,
// two-branch tone stack with a bright shelf, push-pull power stage and transformer, with the
// same constants and maps in both. The owners drive it from their own knobs.
#include "dsp/effects/amps_staged/StagedAmp.h"

namespace Staged {

struct CleanStages {
    static constexpr int F = 4;

    // Preamp.
    FiltOnePole preHpIn, preHpOut;
    Bank<2> preShelves;
    OversampledSection preSection;
    ShiftedStage stage1, stage2;
    PlainHint preHint;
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
    // The preamp's stages on raised samples (preSection's pass), here (wa) and on o (wb).
    void preampPass(float* w, int m);
    void preampPassTwin(CleanStages& o, float* wa, float* wb, int m);
    void backTwin(CleanStages& o, float* x, float* y, int n);

    void setPreGain(float g) { stage1.gIn = g * 2.8183827f; }
    void setVolume(float v);
    void setBass(float b);
    void setMiddle(float m);
    void setTreble(float r);
};

} // namespace Staged
