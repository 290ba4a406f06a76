// High-gain head in the simple layout: fixed filter groups and knob gains around an input
// clipper, a two-clipper preamp and an envelope-shifted power stage; no tone-stack stage and no
// transformer. The master knob goes through a taper and trims the output above half travel.
#include "dsp/effects/amps_staged/StagedAmp.h"
#include "dsp/framework/FxRegistry.h"

namespace {

using namespace Staged;
using KnobMap::OnPoint;

// Clips the signal in an input stage, a preamp and a power stage, with filters and knob gains
// between them. TwinKernels drives the order: input(), the input section, preamp(), the power
// section, then back(), all on the buffer returned by work(). onParameter() stores linear gains
// and filter coefficients that the stage lists pick up on the next block. The master gain sits
// before the power clipper and the trim belongs to the output gain, so the two shape the sound
// differently.
constexpr int kKnobs = 6;
constexpr int F = 2;
constexpr float kOutputGain = 3.1622777f;

const DSPLib::ParamSpec kTable[kKnobs] = {
    DSPLib::knob(kIndexNames[0], 0.54f), DSPLib::knob(kIndexNames[1], 0.4f), DSPLib::knob(kIndexNames[2], 0.5f),
    DSPLib::knob(kIndexNames[3], 0.75f), DSPLib::knob(kIndexNames[4], 0.5f), DSPLib::knob(kIndexNames[5], 0.5f),
};

constexpr double kP5[] = {0, 0.25, 0.5, 0.75, 1};
// Stops at 0.75 because the gain knob is scaled by 0.75 before lookup, so full travel lands
// exactly on the last point.
constexpr double kP4[] = {0, 0.25, 0.5, 0.75};

namespace gainKnob {
constexpr double driveDb[] = {-40, -3.2, 0, 7.4};
constexpr double lsGain[] = {-2.8, -2.8, 0, 5};
constexpr double lsSlope[] = {2, 2, 2, 4};
} // namespace gainKnob

namespace middle {
// The peak gain steps at 0.5.
constexpr double pkGainLeft[] = {-6.3, -4.1, -5.5, -1.9, -0.6};
// Differs from the left table only at the middle point, -2.7 against -5.5, so crossing 0.5 jumps
// by 2.8 dB instead of gliding.
constexpr double pkGainRight[] = {-6.3, -4.1, -2.7, -1.9, -0.6};
constexpr double pkFreq[] = {680, 600, 550, 550, 550};
constexpr double pkQ[] = {1.2, 1.2, 1.5, 1.5, 1.2};
constexpr double gainDb[] = {-3.2, -1.5, 0, 0.8, 1.2};
} // namespace middle

constexpr double kBassTaperPts[] = {0, 0.45, 1};
// Bends the knob before the bass table is read: 0.45 of travel gives 0.35, which falls between the
// -3 dB and 0 dB rows.
constexpr double kBassTaper[] = {0, 0.35, 1};
namespace bass {
constexpr double ls[][3] = {{-4.1, 400, 4}, {-3, 200, 4}, {0, 200, 4}, {4, 200, 4}, {8, 120, 3}};
} // namespace bass

namespace treble {
// Used with lsGain on two shelves at the same 1000 Hz corner that move in opposite directions, so
// the treble knob tilts the spectrum: +3 dB above and -1.8 dB below at full travel.
constexpr double hsGain[] = {-6.8, -3.5, 0, 1.5, 3};
constexpr double lsGain[] = {0.7, 0.5, 0, -1, -1.8};
} // namespace treble

namespace presence {
constexpr double lsGain[] = {-0.7, 0, 0, 3, 6};
constexpr double pkGain[] = {-0.5, 0, 1, 5.5, 10};
} // namespace presence

constexpr double kMasterTaperPts[] = {0, 0.1, 0.5, 1};
// Ends at 0.9, so the lookup in kMasterDb stops between its 2 dB and 8 dB entries and never
// reaches 8 dB.
constexpr double kMasterTaper[] = {0, 0.18, 0.3, 0.9};
constexpr double kMasterDb[] = {-50, -10, -4, 2, 8};

// The two halves have different arguments, which makes the curve asymmetric; kPowerClip below
// mirrors its halves.
constexpr RationalClipper kInClip = RationalClipper::general(0.8f, 0.84139514f, 5.f, 1.f, -0.3f, 0.84139514f, 3.f, 1.f);
// The preamp section's clipper before its shifted stage.
constexpr auto kPreShape = [](auto v) { return kInClip(39.810719f * v); };
constexpr RationalClipper kPowerClip =
    RationalClipper::general(0.55f, 0.84139514f, 4.f, 1.f, -0.55f, 0.84139514f, 4.f, 1.f);

} // namespace

class ampEVH5150IIIRMST : public StagedAmp {
public:
    ampEVH5150IIIRMST() : StagedAmp(kTable)
    {
        onSampleRateChanged();
        applyDefaults();
    }

    void onSampleRateChanged() override
    {
        const float rate = LibCommon::sampleRate;
        m_inFilters.set({{Kind::HP, 0.f, 570.f, 0.54f}, {Kind::LP, 0.f, 2000.f, 0.46f}, {Kind::HS, 8.1f, 630.f, 1.8f}});
        m_inHp5.setHPF(5.f);
        m_inHp10.setHPF(10.f);
        m_inSection.setFactor(F);
        m_input.r = kInClip;
        m_input.gIn = 1.9952624f;
        // The envelope runs at the raised rate, so F goes into the coefficient along with the base
        // rate.
        m_input.alpha = sectionCoef(0.001f, F, rate);
        m_preHp5.setHPF(5.f);
        m_preHp10.setHPF(10.f);
        m_preSection.setFactor(F);
        // Set for the base rate but run at twice that, so 62 Hz here acts as 124 Hz. The division
        // is between integers: exact for F = 2, truncated for an F that does not divide 124.
        m_interHp.setHPF(float(124 / F));
        m_pre.r = kInClip;
        // Same figure as the gain inside kPreShape, but a separate one: each of the two preamp
        // clippers has its own 32 dB of drive.
        m_pre.gIn = 39.810719f;
        m_pre.gOut = 0.12260269f;
        m_pre.beta = -0.3f;
        m_pre.alpha = sectionCoef(0.001f, F, rate);
        m_preOut.set({{Kind::HP, 0.f, 94.f, 1.5f}, {Kind::HS, 0.5f, 500.f, 3.f}});
        m_postPre.set({{Kind::LS, 4.f, 173.f, 6.f},
                       {Kind::PK, 1.2f, 394.f, 0.93f},
                       {Kind::PK, -4.7f, 985.f, 0.35f},
                       {Kind::HS, -1.9f, 8450.f, 4.f}});
        m_powerSection.setFactor(F);
        m_power.r = kPowerClip;
        m_power.gIn = 10.f;
        m_power.gOut = 0.28940096f;
        m_power.beta = -0.2f;
        m_power.alpha = sectionCoef(0.001f, F, rate);
        m_powerInnerHp.setHPF(10.f / F);
        m_post.set({{Kind::LS, 5.8f, 415.f, 3.3f},
                    {Kind::HS, 3.f, 1580.f, 2.7f},
                    {Kind::PK, 2.8f, 7450.f, 0.57f},
                    {Kind::PK, 2.5f, 14300.f, 0.75f}});
        clearState();
    }

    // Gives the tapered master gain in dB, without the trim.
    float masterDb() const { return m_masterDb; }

protected:
    void onParameter(int index, float v) override
    {
        switch (index) {
        case 0: {
            // Full travel gives y = 0.75 and 7.4 dB of drive; two thirds of travel gives y = 0.5
            // and 0 dB.
            const float y = 0.75f * v;
            m_drive = gain(map(y, kP4, gainKnob::driveDb, OnPoint::Upper));
            m_driveShelf.set(
                {{Kind::LS, map(y, kP4, gainKnob::lsGain, OnPoint::Upper), 2000.f, map(y, kP4, gainKnob::lsSlope, OnPoint::Upper)}});
            break;
        }
        case 1:
        case 2:
        // The three knobs share one filter bank that is set as a whole, so any of them rebuilds
        // it. The arguments run treble, middle, bass, the reverse of the index order.
        case 3: updateTonestack(param(3), param(2), param(1)); break;
        case 4:
            m_presence.set({{Kind::LS, map(v, kP5, presence::lsGain, OnPoint::Upper), 50.f, 3.f},
                            {Kind::PK, map(v, kP5, presence::pkGain, OnPoint::Upper), 5500.f, 0.3f}});
            break;
        case 5: {
            // Continuous at 0.5, where the exponent is 0 dB, and down to -3 dB, about 0.71, at
            // full travel.
            m_trim = v < 0.5f ? 1.f : gain(-6.0 * (double(v) - 0.5));
            // Two lookups in a row: the knob becomes a taper position, which then indexes the dB
            // table. At v = 0.5 the position is 0.3, between -10 and -4 dB. At v = 0 the result is
            // -50 dB, not silence.
            const float t = map(v, kMasterTaperPts, kMasterTaper, OnPoint::Upper);
            m_masterDb = map(t, kP5, kMasterDb, OnPoint::Upper);
            m_master = gain(m_masterDb);
            break;
        }
        default: break;
        }
    }

    void clearState() override
    {
        // Clears filter histories and envelopes only; the knob gains such as m_drive and m_master
        // keep their values.
        m_inFilters.clear();
        m_inHp5.clearState();
        m_inHp10.clearState();
        m_inSection.clear();
        m_input.env = 0.f;
        m_driveShelf.clear();
        m_preHp5.clearState();
        m_preHp10.clearState();
        m_preSection.clear();
        m_interHp.clearState();
        m_pre.env = 0.f;
        m_preOut.clear();
        m_postPre.clear();
        m_tone.clear();
        m_presence.clear();
        m_powerSection.clear();
        m_power.env = 0.f;
        m_powerInnerHp.clearState();
        m_post.clear();
    }

    void kernel(const float* in, float* out, int n) override
    {
        TwinKernels::frontPowerBack(*this, &ampEVH5150IIIRMST::m_power, in, out, n);
    }

    bool kernelTwin(StagedAmp& other, const float* inA, float* outA, const float* inB, float* outB, int n) override
    {
        using A = ampEVH5150IIIRMST;
        // Passes members as pointers so that the helper can apply the same stage to both channels,
        // with the same clipper and inter-stage filter that preamp() uses.
        return TwinKernels::inputSplitPreampPowerBack(*this, other, &A::m_power, &A::m_pre, &A::m_interHp, kPreShape,
                                                      inA, outA, inB, outB, n);
    }

    // The stages around the power section: input() into the work buffer, the input section
    // and preamp() before it, back() after it; input() and preamp() are written once for one
    // channel or both (TwinKernels hands a Solo or a Duo).
    float* work(float* out) { return out; }
    template <class R>
    void input(const R& r)
    {
        r.lineIn([](auto& c) { return stages(c.m_inFilters, c.m_inHp5); });
    }

    void preamp(float* x, int n)
    {
        using A = ampEVH5150IIIRMST;
        TwinKernels::splitPreamp(*this, &A::m_pre, &A::m_interHp, kPreShape, x, n);
    }

    // preamp() before and after its raised-rate section.
    template <class R>
    void preampIn(const R& r)
    {
        // The drive gain comes before the clippers, so the gain knob changes the amount of
        // distortion and not just the level.
        r.line([](auto& c) { return stages(c.m_inHp10, Scale{c.m_drive}, c.m_driveShelf, c.m_preHp5); });
    }

    template <class R>
    void preampOut(const R& r)
    {
        // One line through the tone stack and presence: the recursions overlap across all of it.
        r.line([](auto& c) {
            // The order matters: tone and presence shape the already clipped signal, and the
            // master gain comes last so that it sets the level reaching the power clipper.
            return stages(c.m_preOut, c.m_preHp10, c.m_postPre, Scale{c.m_middleGain}, c.m_tone, c.m_presence,
                          Scale{c.m_master});
        });
    }

    void back(float* x, float* out, int n) { TwinKernels::postBack(*this, x, out, n); }
    // The trim lowers the final level without altering how hard the power stage is driven.
    float outGain() const { return kOutputGain * m_trim; }

    friend struct Staged::TwinKernels;

private:
    void updateTonestack(float treble, float middle, float bass)
    {
        using namespace middle;
        // The parameters share their names with namespaces. A name before :: is looked up only
        // among scopes, so bass::ls still finds the table while plain bass is the knob value.
        const float b = map(bass, kBassTaperPts, kBassTaper, OnPoint::Upper);
        m_tone.set({{Kind::PK, (float)KnobMap::at((double)middle, kP5, pkGainLeft, pkGainRight, OnPoint::Upper),
                     map(middle, kP5, pkFreq, OnPoint::Upper), map(middle, kP5, pkQ, OnPoint::Upper)},
                    tri(Kind::LS, b, kP5, bass::ls, OnPoint::Upper),
                    {Kind::HS, map(treble, kP5, treble::hsGain, OnPoint::Upper), 1000.f, 4.f},
                    {Kind::LS, map(treble, kP5, treble::lsGain, OnPoint::Upper), 1000.f, 4.f}});
        // The middle knob also moves the overall level, from -3.2 dB at 0 to 1.2 dB at 1;
        // preampOut() applies it just before the tone bank.
        m_middleGain = gain(map(middle, kP5, gainDb, OnPoint::Upper));
    }

    Bank<3> m_inFilters;
    FiltOnePole m_inHp5, m_inHp10, m_preHp5, m_preHp10, m_interHp, m_powerInnerHp;
    OversampledSection m_inSection, m_preSection, m_powerSection;
    ShiftedStage m_input, m_pre, m_power;
    float m_drive = 1.f;
    Bank<1> m_driveShelf;
    Bank<2> m_preOut;
    Bank<4> m_postPre, m_tone, m_post;
    Bank<2> m_presence;
    // Linear factors except m_masterDb, which keeps the dB value that m_master was computed from.
    float m_middleGain = 1.f, m_master = 1.f, m_masterDb = 0.f, m_trim = 1.f;
};

OV_REGISTER_FX(ampEVH5150IIIRMST);
