#pragma once
#include "dsp/effects/amps_classic/ClassicAmpBase.h"

// The Plexi models: two 12AX7 curves back to back at twice the rate, then the JCM800 stack,
// presence and master ahead of the sag, a 7.5 kHz low-pass and a -4 dB shelf above 600 Hz.
class PlexiAmpBase : public ClassicAmpBase {
public:
    void onSampleRateChanged() override;

protected:
    PlexiAmpBase(int numKnobs, const wchar_t* const* names, ClassicAmpRateTables::Form form);
    void kernel(const float* in, float* out, int n) override;
    // Both channels' amps on one pass, their per-sample loops side by side.
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;
    virtual void afterTables() {}
    virtual void applyKnobsAgain() = 0;

    ClassicAmpRateTables::Form m_form;

private:
    void back(float* out, int n);
    static void kernelPair(PlexiAmpBase& a, PlexiAmpBase& b, const float* inA, float* outA, const float* inB,
                           float* outB, int n);
};

class ampPlexi : public PlexiAmpBase {
public:
    ampPlexi();

protected:
    void applyKnob(int index, float value) override;
    void applyKnobsAgain() override { applyAgain({5, 4, 0, 1, 2, 3}); }
};

// The new-control layout: no presence knob (held at 0.64), tables for five rates.
class ampPlexiNewCtrl : public PlexiAmpBase {
public:
    ampPlexiNewCtrl();

protected:
    void applyKnob(int index, float value) override;
    void afterTables() override { m_presence.setKnob(0.64f); }
    void applyKnobsAgain() override { applyAgain({0, 4, 3, 2, 1}); }
};

// AC30 top boost: the boost switch moves a shelf between the tube stages and adds a low-shelf
// pre-filter; the cut control follows the master.
class ampAC30TB : public ClassicAmpBase {
public:
    ampAC30TB();
    void onSampleRateChanged() override;
    void reset() override;

    bool boostOn() const { return m_boost == 1; }

protected:
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;
    // Both channels' amps on one pass, their per-sample loops side by side.
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

private:
    FiltBiquad m_boostPre, m_boostOnShelf, m_boostOffShelf;
    int m_boost = 0;
};
