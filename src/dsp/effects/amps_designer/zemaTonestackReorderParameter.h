#pragma once
#include "dsp/effects/amps_designer/zemaTonestack.h"
#include "dsp/framework/ParamFx.h"

// The designer's tone-stack stage as callers see it: knob 0 picks the tone-stack type, and
// knobs 1, 2, ... are only the controls that type uses, in a fixed order per layout, each
// passed to the owned tone stack's own knob. Everything else is the tone stack's.
class zemaTonestackReorderParameter : public ParamFx {
public:
    static constexpr int kRows = 5;
    static constexpr int kMaxKnobs = 6;
    static constexpr int kTypes = 22;

    zemaTonestackReorderParameter();

    int getNumParameters() override { return m_row[0] + 1; }
    // Index 0 selects the row for valid type numbers and always reaches the tone stack's knob 0;
    // index i in 1..count reaches the knob the row names; any other index is ignored.
    void setParameter(int index, float value) override;
    float getParameter(int index) override;
    std::wstring getParameterText(int index) override { return paramText(index, getParameter(index)); }
    using ParamFx::getParameterText;
    void fxOnSampleRateChanged() override;
    void reset() override { m_stack.reset(); }
    using FxCommon::process;
    void process(float** in, float** out, int frames) override;

    // The tone-stack knob that index stands for (0 for index 0 and any index past the row).
    int translatedIndexOfOriginalIndex(int index) const;
    const zemaTonestack& stack() const { return m_stack; }

protected:
    void onParameter(int, float) override {}
    std::wstring paramText(int index, float value) const override;

private:
    zemaTonestack m_stack;
    const int* m_row;
};
