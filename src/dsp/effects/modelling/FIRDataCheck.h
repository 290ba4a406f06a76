#pragma once

#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// Takes a FIR as binary data 0 (2048 floats), turns it minimum phase when its energy lies late
// (as a linear-phase design's does) and hands it back. Processes no audio: the input passes.
class FIRDataCheck : public ParamFx {
public:
    static constexpr int kLength = 2048;
    static constexpr int kBytes = kLength * int(sizeof(float));

    FIRDataCheck();

    void onSampleRateChanged() override {}
    void process(const ProcessParam& p) override;
    bool getBinaryData(int id, void* dst, int size) override;
    int getBinaryDataSize(int id) override;
    bool setBinaryData(int id, void* src, int size) override;

    // The late-energy test: first quarter A against the quarter from 3/8 on, B > 3A, A > 1e-5.
    static bool hasLateEnergy(const float* s, int n);
    // Converts s in place when the test holds; returns whether it did. Allocates.
    static bool checkAndConvert(float* s, int n);

protected:
    void onParameter(int, float) override {} // stored only

private:
    bool m_hasData = false;
    AutoBuffer m_samples;
};
