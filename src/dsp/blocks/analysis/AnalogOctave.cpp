/*
 * Makes an octave-up signal by passing each piece of input through upsampling, a rectifier,
 * downsampling, a high-pass and a low shelf, in that order. The filter memories live in the object
 * and carry over from piece to piece, so cutting a long block leaves no seam. The pair entry runs
 * the same chain on two objects and interleaves their last two filters.
 */
#include "dsp/blocks/analysis/AnalogOctave.h"

#include "dsp/blocks/resample/OversampleFrame.h"

#include <algorithm>
#include <cmath>

AnalogOctave::AnalogOctave()
{
    // Holds the largest piece after upsampling, 4096 * 2 = 8192 samples, so longer blocks must be
    // cut before they reach processPiece().
    over.resizeTo(kMaxBlock * kFactor);
    design();
}

void AnalogOctave::design()
{
    OversampleFrame::setFactor(aaIn, aaOut, kFactor);
    highPass.setHPF(31.f);
    lowShelf.setLS(6.f, 150.f, 4.f);
}

void AnalogOctave::setSampleRate(float rate)
{
    if (!std::isfinite(rate) || rate <= 0.f)
        return;
    sampleRate = rate;
    design();
}

// The rectifier type and the stored rate survive; only signal memory is dropped.
void AnalogOctave::reset()
{
    aaIn.clearHistory();
    aaOut.clearHistory();
    highPass.clear();
    lowShelf.clearBuffer();
    design();
}

void AnalogOctave::process(const float* in, float* out, int n)
{
    for (int done = 0; done < n; done += kMaxBlock) {
        const int k = std::min(kMaxBlock, n - done);
        processPiece(in + done, out + done, k);
    }
}

void AnalogOctave::rectify(float* o, int m) const
{
    // Type 0 maps -0.5 to 0.5; any other type squares, so -0.5 gives 4 * 0.25 = 1 and 0.25 stays
    // 0.25.
    if (rectifier == 0) {
        for (int i = 0; i < m; ++i)
            o[i] = std::fabs(o[i]);
    } else {
        for (int i = 0; i < m; ++i)
            o[i] = 4.f * o[i] * o[i];
    }
}

void AnalogOctave::processPiece(const float* in, float* out, int n)
{
    float* o = over.data;
    // The whole piece is read into the scratch before out is written, which lets in equal out.
    OversampleFrame::up(aaIn, o, kFactor, in, n);
    rectify(o, n * kFactor);
    OversampleFrame::down(aaOut, o, kFactor, out, n);
    highPass.HPF_Process(out, out, n);
    lowShelf.process(out, out, n);
}

void AnalogOctave::processPair(AnalogOctave& a, const float* inA, float* outA, AnalogOctave& b, const float* inB,
                               float* outB, int n)
{
    for (int done = 0; done < n; done += kMaxBlock) {
        const int k = std::min(kMaxBlock, n - done);
        spanPair(a, inA + done, outA + done, b, inB + done, outB + done, k);
    }
}

void AnalogOctave::spanPair(AnalogOctave& a, const float* inA, float* outA, AnalogOctave& b, const float* inB,
                             float* outB, int n)
{
    float* oa = a.over.data;
    float* ob = b.over.data;
    OversampleFrame::upTwin(a.aaIn, oa, inA, b.aaIn, ob, inB, kFactor, n);
    a.rectify(oa, n * kFactor);
    b.rectify(ob, n * kFactor);
    OversampleFrame::downTwin(a.aaOut, oa, outA, b.aaOut, ob, outB, kFactor, n);
    // The high-pass and the shelf of both, sample by sample (their block calls' arithmetic).
    FiltOnePole::HpRun hpA = a.highPass.hpRun(), hpB = b.highPass.hpRun();
    FiltBiquad::Run lsA = a.lowShelf.run(), lsB = b.lowShelf.run();
    for (int i = 0; i < n; ++i) {
        outA[i] = lsA(hpA(outA[i]));
        outB[i] = lsB(hpB(outB[i]));
    }
    // The loop advanced the runs, so their state goes back to the filters for the next span to
    // continue from.
    a.highPass.keep(hpA);
    b.highPass.keep(hpB);
    a.lowShelf.keep(lsA);
    b.lowShelf.keep(lsB);
}
