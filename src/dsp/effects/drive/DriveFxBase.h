#pragma once
#include <initializer_list>
#include <utility>

#include "dsp/blocks/resample/AudioUpDn.h"
#include "dsp/blocks/resample/FiltAliasing.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/framework/ParamFx.h"

// Shared frame of the drive pedals (both generations): knob storage, the 2x oversampling
// frame around the nonlinearity and the block loop. A pedal supplies its knob actions and a
// kernel of at most DSPLib::kMaxBlockSize samples; in may equal out.
class DriveFxBase : public ParamFx {
public:
    static constexpr int kMaxKnobs = 12;
    static constexpr int kFactor = 2;

    using FxCommon::process;
    // Called at a power switch while the output is silent: a pedal clears its signal memories
    // here (and calls this for the oversampling frame), so a reset pedal always starts alike.
    void reset() override;
    void process(float** in, float** out, int n) override;

protected:
    explicit DriveFxBase(int numKnobs);

    // The action of one knob; m_value keeps the previous value until it returns.
    virtual void applyKnob(int index, float value) = 0;
    void onParameter(int index, float value) final {
        applyKnob(index, value);
        m_value[index] = value;
    }
    virtual void kernel(const float* in, float* out, int n) = 0;
    // Called before a host block whose length differs from the previous one (buffers are
    // sized once; a pedal clears here what its design restarts on a new length).
    virtual void onBlockLength(int) {}

    // Declares each knob's default as (index, value), in the order of first application, and
    // applies them (knobs not listed default to 0 and come last).
    void applyDefaults(std::initializer_list<std::pair<int, float>> defaults);
    void applyAgain(std::initializer_list<int> order);

    // Factor 2 to both anti-alias filters; part of every rate change.
    void setOversampling();
    // Up-samples n samples of x into the scratch buffer through the first anti-alias FIR and
    // returns it (n x 2 samples); downSample filters it with the second FIR and picks n into y.
    float* upSample(const float* x, int n);
    void downSample(float* y, int n);

    // Pedals whose controls glide once per block set a control span: the kernel then runs in
    // pieces that end on a grid of that many samples counted across host blocks, and
    // controlDue() tells a piece that starts on the grid, so glides do not follow the host's
    // block length.
    void setControlSpan(int span) { m_controlSpan = span; }
    bool controlDue() const { return m_controlDue; }

    // Sets a high-pass (or, with dcBlock, a DC blocker) to the state it reaches after a long
    // constant input of value rest: its output is then 0 from the first sample on.
    static void primeRest(FiltOnePole& f, float rest, bool dcBlock);

    // Brings the oversampling frame and a post high-pass to the rest state the fuzz transfer
    // curve holds with no input (-0.8271), so that a reset fuzz pedal does not thump.
    void primeFuzzRest(FiltOnePole& postHP);
    // The value the oversampling frame settles to with no input, for a shaper run in place on
    // the oversampled samples (the frame's histories are left at that rest).
    template <class Shape>
    float restThroughFrame(Shape&& shape) {
        float rest[64] = {};
        float* os = upSample(rest, 64);
        shape(os, 64 * m_factor);
        downSample(rest, 64);
        return rest[63];
    }

    int m_numKnobs;
    float m_value[kMaxKnobs] = {};
    // The pedal's parameter table: knobs 0 to 1 named by their index.
    DSPLib::ParamSpec m_specs[kMaxKnobs];
    int m_factor = kFactor;
    FiltAliasing m_antiAlias1, m_antiAlias2;
    AutoBuffer m_scratch; // sized once for the largest block
    int m_blockLength = -1;
    int m_controlSpan = 0, m_controlPhase = 0;
    bool m_controlDue = true;
};
