#include "dsp/blocks/analysis/AnalogOctave.h"

#include "dsp/blocks/resample/OversampleFrame.h"

#include <algorithm>
#include <cmath>

AnalogOctave::AnalogOctave()
{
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

void AnalogOctave::processPiece(const float* in, float* out, int n)
{
    float* o = over.data;
    const int m = n * kFactor;
    OversampleFrame::up(aaIn, o, kFactor, in, n);
    if (rectifier == 0) {
        for (int i = 0; i < m; ++i)
            o[i] = std::fabs(o[i]);
    } else {
        for (int i = 0; i < m; ++i)
            o[i] = 4.f * o[i] * o[i];
    }
    OversampleFrame::down(aaOut, o, kFactor, out, n);
    highPass.HPF_Process(out, out, n);
    lowShelf.process(out, out, n);
}
