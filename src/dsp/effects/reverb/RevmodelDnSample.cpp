#include "dsp/effects/reverb/RevmodelDnSample.h"

#include <algorithm>
#include <cmath>

DnSampleTankBase::DnSampleTankBase() {
    float* p = storage;
    int k = 0;
    for (int i = 0; i < revmodel::kCombs; ++i, p += capacity(revmodel::kCombTuningL[i - 1])) lines[k++] = p;
    for (int i = 0; i < revmodel::kCombs; ++i, p += capacity(revmodel::kCombTuningR[i - 1])) lines[k++] = p;
    for (int i = 0; i < revmodel::kAllpasses; ++i, p += capacity(revmodel::kAllpassTuningL[i - 1])) lines[k++] = p;
    for (int i = 0; i < revmodel::kAllpasses; ++i, p += capacity(revmodel::kAllpassTuningR[i - 1])) lines[k++] = p;
    for (auto& a : allpassL) a.setfeedback(0.5f);
    for (auto& a : allpassR) a.setfeedback(0.5f);
    rate = kMinRate;
    assignLines();
    mute();
    update();
}

void DnSampleTankBase::assignLines() {
    const float r = float(rate);
    for (int i = 0; i < revmodel::kCombs; ++i) {
        const int lL = revmodel::lengthAt(revmodel::kCombTuningL[i], r);
        const int lR = revmodel::lengthAt(revmodel::kCombTuningR[i], r);
        // With the exchange flag each length still goes with the line sized for it.
        if (!exchange) {
            combL[i].setbuffer(lines[i], lL);
            combR[i].setbuffer(lines[revmodel::kCombs + i], lR);
        } else {
            combL[i].setbuffer(lines[revmodel::kCombs + i], lR);
            combR[i].setbuffer(lines[i], lL);
        }
    }
    const int a0 = 2 * revmodel::kCombs, a1 = a0 + revmodel::kAllpasses;
    for (int i = 0; i < revmodel::kAllpasses; ++i) {
        const int lL = revmodel::lengthAt(revmodel::kAllpassTuningL[i], r);
        const int lR = revmodel::lengthAt(revmodel::kAllpassTuningR[i], r);
        if (!exchange) {
            allpassL[i].setbuffer(lines[a0 + i], lL);
            allpassR[i].setbuffer(lines[a1 + i], lR);
        } else {
            allpassL[i].setbuffer(lines[a1 + i], lR);
            allpassR[i].setbuffer(lines[a0 + i], lL);
        }
    }
}

void DnSampleTankBase::setSampleRate(int newRate) {
    if (newRate < kMinRate || newRate > kMaxRate) return;
    rate = newRate;
    assignLines();
    mute();
}

void DnSampleTankBase::setRoomValue(float feedback) {
    // Kept below the 0.98 of the largest room, so no setting reaches a loop gain of 1.
    roomsize = std::clamp(feedback, 0.f, 0.98f);
    update();
}

void DnSampleTankBase::setroomsize(float v) {
    if (std::isnan(v)) return;
    setRoomValue(v * 0.28f + 0.7f);
}

void DnSampleTankBase::setdampf0(float f) {
    if (std::isnan(f)) return;
    dampf0 = f;
    damp = std::clamp(std::exp(-2.f * 3.1415927f * f / float(rate)), 0.f, 1.f);
    update();
}

float DnSampleTankBase::step(float x, comb* combs, allpass* aps) {
    x *= gain;
    float s = 0.f;
    for (int k = 0; k < revmodel::kCombs; ++k) s += combs[k].tick(x);
    for (int k = 0; k < revmodel::kAllpasses; ++k) s = aps[k].tick(s);
    return s * wet1;
}

// ---- RevmodelDnSample ----
RevmodelDnSample::RevmodelDnSample() = default;

void RevmodelDnSample::setExchangeFiltCoef(bool on) {
    exchange = on;
    assignLines();
    mute();
}

void RevmodelDnSample::vDSP_process(float** in, float** out, int channels, int n) {
    if (n <= 0) return;
    if (pseudoStereo) {
        for (int i = 0; i < n; ++i) {
            const float y = step((in[0][i] + in[1][i]) * 0.5f, combL, allpassL);
            out[0][i] = y;
            out[1][i] = y;
        }
        return;
    }
    for (int i = 0; i < n; ++i) out[0][i] = step(in[0][i], combL, allpassL);
    if (channels == 2)
        for (int i = 0; i < n; ++i) out[1][i] = step(in[1][i], combR, allpassR);
}

void RevmodelDnSample::process(float** in, float** out, int n) {
    for (int i = 0; i < n; ++i) out[0][i] = step(in[0][i], combL, allpassL);
}

// ---- RevmodelStereoDnSample ----
RevmodelStereoDnSample::RevmodelStereoDnSample() = default;

void RevmodelStereoDnSample::setroomsize_roomMic(float v) {
    if (!std::isnan(v)) setRoomValue(v * 0.455f + 0.15f);
}

void RevmodelStereoDnSample::setroomsize_default(float v) {
    if (!std::isnan(v)) setRoomValue(v * 0.15f + 0.15f);
}

void RevmodelStereoDnSample::vDSP_process(float** in, float** out, int channels, int n) {
    if (n <= 0) return;
    for (int i = 0; i < n; ++i) out[0][i] = step(in[0][i], combL, allpassL);
    if (channels == 2)
        for (int i = 0; i < n; ++i) out[1][i] = step(in[1][i], combR, allpassR);
}
