#pragma once
#include <algorithm>
#include <cstring>
#include <string>

// Stand-in for the second engine's gain-knob stage until that stage lands: the interface the
// preamp uses, with the type names, a level-only knob and a post gain of 1.
class PreampGainKnobDouble {
public:
    static constexpr int kTypes = 6;
    static const wchar_t* typeName(int type) {
        static const wchar_t* kNames[kTypes] = {L"Gain JC120", L"Gain DC30", L"Gain BB1962 Bright",
                                                L"Gain BB1962 Normal", L"Gain JCM800", L"Gain VH4"};
        return type >= 0 && type < kTypes ? kNames[type] : L"??";
    }
    void setSampleRate(float hz) { m_rate = hz; }
    void setType(int type) { m_type = std::min(type, kTypes - 1); }
    void setGainKnob(float knob) {
        m_knob = knob;
        m_preGain = 0.25f + 1.5f * knob;
    }
    float getPostGain() const { return 1.f; }
    std::wstring getTypeName() const { return typeName(m_type); }
    void reset() {}
    void process(const float* in, float* out, int n) {
        for (int i = 0; i < n; ++i) out[i] = in[i] * m_preGain;
    }

private:
    float m_rate = 44100.f;
    int m_type = 0;
    float m_knob = 0.f;
    float m_preGain = 0.25f;
};
