#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// The second designer engine's extra tone stages: up to five biquads and an output level set
// from a type and a control, run over the block.
class DesignerExTone : public ParamFx {
public:
    static constexpr int kFilters = 5;
    enum Kind { Peak, LowShelf, HighShelf, LowPass, HighPass };

    DesignerExTone(const DesignerExTone&) = delete;
    DesignerExTone& operator=(const DesignerExTone&) = delete;
    using FxCommon::process;
    void process(float** in, float** out, int frames) override;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;
    void reset() override;
    // An index outside the table has no text.
    std::wstring getParameterText(int index) override {
        return index >= 0 && index < getNumParameters() ? ParamFx::getParameterText(index) : std::wstring();
    }
    using ParamFx::getParameterText;

    // Probes for tests.
    int type() const { return m_type; }
    bool filterOn(int i) const { return m_on[i]; }
    float filterGainDb(int i) const { return m_gain[i]; }
    float level() const { return m_level; }

protected:
    explicit DesignerExTone(std::span<const DSPLib::ParamSpec> table);
    void resetFilters();
    void design(int i, Kind kind, float gainDb, float hz, float q);
    // Whether the block runs through the filters (a switched-off switch passes its input).
    bool active() const { return m_active; }
    // Lists the filters that are on, after every change of m_on.
    void listFilters();
    // One side's block as process runs it past its fades.
    void runAlone(const float* x, float* y, int frames);
    void runFilters(const float* x, float* y, int frames);
    // processTwin past both sides switched off (out of line, so that copy saves no registers).
    bool jointFilters(DesignerExTone& o, const ProcessParam& mine, const ProcessParam& theirs);

    bool m_active = true; // a member, not a virtual test: read on every call
    int m_type = 0;
    float m_gain[kFilters] = {}, m_freq[kFilters] = {}, m_q[kFilters] = {};
    int m_kind[kFilters] = {};
    bool m_on[kFilters] = {};
    FiltBiquad m_filter[kFilters];
    float m_level = 1.f;
    // The filters that are on, as one cascade (points into m_filter, so no copies).
    FiltBiquad* m_list[kFilters] = {};
    int m_count = 0;
};

// A bright switch: +3 dB from 2100 Hz when on.
class zemaOneExToneSwitch : public DesignerExTone {
public:
    zemaOneExToneSwitch();
    bool switchOn() const { return m_switchOn; }

protected:
    void onParameter(int index, float v) override;
    std::wstring paramText(int index, float v) const override;

private:
    bool m_switchOn = false;
};

// A tone-cut, presence or depth control, by type.
class zemaOneExToneControl : public DesignerExTone {
public:
    zemaOneExToneControl();
    float toneKnob() const { return m_tone; }

protected:
    void onParameter(int index, float v) override;
    std::wstring paramText(int index, float v) const override;

private:
    void updateToneFilters();
    float m_tone = 0.5f;
};
