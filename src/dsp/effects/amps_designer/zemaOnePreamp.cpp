/*
 * Takes one channel through one or two gain-knob stages, a two-stage tube section and a multiband
 * dynamics section, all set from a single parameter table. The order in which the table is built
 * fixes the indexes, and onParameter, sendEq and sendFilter work out their offsets from that same
 * layout. Gain values only set targets once the knobs are placed; m_clock then moves the knobs
 * between spans of audio. process fills m_bufA span by span through front, runs the tubes over the
 * whole piece, applies each span's post gain and ends in the dynamics. processTwin does the same
 * for two instances in step.
 */
#include "dsp/effects/amps_designer/zemaOnePreamp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "dsp/effects/amps_designer/DesignerStage.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"
#include "platform/vdsp/Lanes.h"

namespace {
using Spec = DSPLib::ParamSpec;

// Design ranges: each index is clamped to its row's range, so a design never leaves what
// the filters and curves take (frequencies are further kept below 0.45 of the rate they run at).
constexpr float kHzLo = 10.f, kHzHi = 24000.f;
// Biquad bands lower than this ring on the rounding of their poles in single precision.
constexpr float kBandLo = 20.f;

// The rows point at text that the names own, so the two are kept together.
struct Table {
    std::array<std::wstring, zemaOnePreamp::kNumParams> names;
    std::array<Spec, zemaOnePreamp::kNumParams> rows;
};

// Built on the first call and shared by every instance; nothing changes it afterwards.
const Table& table() {
    static const Table t = [] {
        Table t;
        int i = 0;
        // Each call takes the next index, so a row added or moved in the middle shifts all later
        // ones, and the fixed numbers in onParameter, sendEq and sendFilter would have to move
        // with it.
        auto row = [&](std::wstring name, float def, float lo, float hi) {
            t.names[size_t(i)] = std::move(name);
            Spec s;
            s.def = def;
            s.lo = lo;
            s.hi = hi;
            t.rows[size_t(i)] = s;
            ++i;
        };
        auto onOff = [&](std::wstring name, float def) { row(std::move(name), def, 0.f, 1.f); };
        auto band = [&](const std::wstring& p, float g, float hz, float q, float type, float on) {
            row(p + L" Gain", g, -40.f, 40.f);
            row(p + L" Freq", hz, kBandLo, kHzHi);
            row(p + L" Q", q, 0.05f, 40.f);
            row(p + L" Type", type, 0.f, 4.f);
            onOff(p + L" On", on);
        };
        // Adds 14 rows and four bands of five, 34 in all. The first stage therefore covers 7 to 40
        // and the second 41 to 74.
        auto stage = [&](const std::wstring& p, float preDb, float postDb, const float curve[5], float dynGain) {
            row(p + L" Pre Gain", preDb, -60.f, 60.f);
            row(p + L" Post Gain", postDb, -60.f, 60.f);
            row(p + L" Upper Limit", curve[0], 0.01f, 20.f);
            row(p + L" Upper Knee", curve[1], 0.f, 20.f);
            row(p + L" Lower Limit", curve[2], -20.f, -0.01f);
            row(p + L" Lower Knee", curve[3], -20.f, 0.f);
            row(p + L" Polarity", curve[4], -1.f, 1.f);
            row(p + L" Bias", 0.f, -2.f, 2.f);
            row(p + L" Dynamic Bias", dynGain, -2.f, 2.f);
            row(p + L" Bias Attack", 0.001f, 1e-5f, 0.02f); // seconds; slower bias drifts outlast the DC blockers
            row(p + L" High Pass", 10.f, kHzLo, kHzHi);
            onOff(p + L" High Pass On", 0.f);
            row(p + L" Low Pass", 10000.f, 100.f, kHzHi); // a lower corner leaves the one-pole stuck off its target in float
            onOff(p + L" Low Pass On", 0.f);
            for (int b = 0; b < 4; ++b) band(p + L" EQ " + std::to_wstring(b + 1), 0.f, 100.f, 0.7f, 0.f, 0.f);
        };
        // Six rows with make-up gain and five without, which is why the expander ends at index 96
        // while each compressor takes six.
        auto comp = [&](const std::wstring& p, float th, float ratio, float att, float rel, float knee, bool makeUp,
                        float mu) {
            row(p + L" Threshold", th, 1e-5f, 4.f);
            row(p + L" Ratio", ratio, 1.f, 100.f);
            row(p + L" Attack", att, 1e-5f, 2.f);
            row(p + L" Release", rel, 1e-5f, 10.f);
            row(p + L" Knee", knee, 0.f, 2.f);
            if (makeUp) row(p + L" Make-up", mu, -40.f, 40.f);
        };
        row(L"Gain Knob Mode", 0.f, 0.f, 1.f);
        row(L"Gain 1", 0.5f, 0.f, 1.f);
        row(L"Gain 1 Type", 0.001f, 0.f, 0.005f);
        row(L"Gain 2", 0.5f, 0.f, 1.f);
        row(L"Gain 2 Type", 0.f, 0.f, 0.005f);
        row(L"Input DC", 5.f, kHzLo, 2000.f);
        row(L"Output DC", 10.f, kHzLo, 2000.f);
        const float c0[5] = {0.68f, 0.27f, -8.5f, -1.f, -1.f}, c1[5] = {1.8f, 0.2f, -2.5f, -1.f, -1.f};
        stage(L"Stage 1", 22.5f, 0.f, c0, 0.f);
        stage(L"Stage 2", 0.f, -6.f, c1, -0.25f);
        row(L"Low Split", 100.f, 10.f, 20000.f);
        row(L"High Split", 8000.f, 10.f, 20000.f);
        onOff(L"Low Comp On", 1.f);
        onOff(L"Mid Comp On", 1.f);
        onOff(L"Mid Expander On", 0.f);
        comp(L"Low Comp", 0.05f, 1.f, 0.01f, 0.1f, 1.f, true, 0.f);
        comp(L"Mid Comp", 0.15f, 1.5f, 0.003f, 0.03f, 1.f, true, 1.f);
        comp(L"Mid Expander", 0.01f, 1.5f, 0.003f, 0.015f, 1.f, false, 0.f);
        // The four bands before the dynamics start at index 97 and the four after them at 117, the
        // bases that sendFilter uses.
        for (int f = 0; f < 4; ++f) band(L"Pre Filter " + std::to_wstring(f + 1), 0.f, 100.f, 0.7f, 0.f, 0.f);
        band(L"Post Filter 1", 6.f, 100.f, 1.2f, 0.f, 1.f);
        band(L"Post Filter 2", 4.f, 60.f, 1.8f, 0.f, 1.f);
        band(L"Post Filter 3", 0.f, 100.f, 0.7f, 0.f, 0.f);
        band(L"Post Filter 4", 0.f, 100.f, 0.7f, 0.f, 0.f);
        for (size_t k = 0; k < t.rows.size(); ++k) t.rows[k].name = t.names[k].c_str();
        return t;
    }();
    return t;
}

// x *= g and a += b, four lanes at a time (each lane the plain float operation).
void scaleBy(float* x, float g, int n) {
    lanes::each(n, [&](int i, auto tag) {
        using T = decltype(tag);
        lanes::put(x + i, lanes::get<T>(x + i) * lanes::splat<T>(g));
    });
}
void addInto(float* a, const float* b, int n) {
    lanes::each(n, [&](int i, auto tag) {
        using T = decltype(tag);
        lanes::put(a + i, lanes::get<T>(a + i) + lanes::get<T>(b + i));
    });
}

// The integer nearest to 1000 v, halves away from zero.
int code(float v) { return int(std::lround(1000.0 * double(v))); }
// Exactly 0.5 counts as off.
bool on(float v) { return v > 0.5f; }
} // namespace

zemaOnePreamp::zemaOnePreamp() : ParamFx(table().rows) {
    // Each buffer holds one piece of kMaxBlockSize, the most that process and processTwin work on
    // at a time.
    m_bufA.resizeTo(DSPLib::kMaxBlockSize);
    m_bufB.resizeTo(DSPLib::kMaxBlockSize);
    m_knobA.setSampleRate(44100.f);
    m_knobB.setSampleRate(44100.f);
    m_tubes.setUpSampleFactor(kFactor);
    onSampleRateChanged();
    applyDefaults();
    // Once m_knobsPlaced is set, a gain value only moves its target, so this last call puts both
    // knobs on their defaults instead of leaving them to glide there when audio starts.
    snapKnobs();
}

// Jumps both knobs to their targets with no glide, for the start and for reset, where there is no
// running sound to protect from a step.
void zemaOnePreamp::snapKnobs() {
    GainKnobStage* k[2] = {&m_knobA, &m_knobB};
    for (int i = 0; i < 2; ++i) {
        m_knobNow[i] = m_knobTarget[i];
        k[i]->setGainKnob(m_knobNow[i]);
    }
    // Read after the knobs have been set, so that the copies used by front belong to the new
    // positions.
    m_postA = m_knobA.getPostGain();
    m_postB = m_knobB.getPostGain();
    m_knobsPlaced = true;
}

// One glide step, called by m_clock between spans. Each step covers a tenth of what is left: from
// 0.5 towards 1 the knob goes to 0.55, then 0.595, and arrives after about 80 steps.
void zemaOnePreamp::glideKnobs() {
    GainKnobStage* k[2] = {&m_knobA, &m_knobB};
    for (int i = 0; i < 2; ++i) {
        // An exact comparison is enough, because the last step copies the target instead of adding
        // to the old value.
        if (m_knobNow[i] == m_knobTarget[i]) continue;
        const float d = m_knobTarget[i] - m_knobNow[i];
        // Without the jump over the last 0.0001 the knob would creep on in ever smaller steps and
        // be set again each time.
        m_knobNow[i] = std::fabs(d) < 1e-4f ? m_knobTarget[i] : m_knobNow[i] + 0.1f * d;
        k[i]->setGainKnob(m_knobNow[i]);
    }
    m_postA = m_knobA.getPostGain();
    m_postB = m_knobB.getPostGain();
}

void zemaOnePreamp::onSampleRateChanged() {
    const float fs = LibCommon::sampleRate;
    m_knobA.setSampleRate(fs);
    m_knobB.setSampleRate(fs);
    m_tubes.setSampleRate(fs);
    m_multi.setSampleRate(fs);
    // Every value is then applied again (ParamFx), so each design follows the new rate.
}

void zemaOnePreamp::reset() {
    // A glide under way is finished at once, so the first block after a reset already has the
    // knobs on their targets.
    snapKnobs();
    // Two instances reset together start in the same phase, which processTwin asks for before it
    // runs them as a pair.
    m_clock.reset();
    m_knobA.reset();
    m_knobB.reset();
    m_tubes.reset();
    m_multi.reset();
}

void zemaOnePreamp::sendEq(int stage, int band) {
    // 21 and 55 are the stages' bases 7 and 41 plus the 14 rows ahead of their bands. Stage 1,
    // band 2 gives 55 + 10 = 65, so its values are 65 to 69. All five are sent whichever one
    // changed.
    const int b = (stage == 0 ? 21 : 55) + band * 5;
    m_tubes.setStagePostEQ4(stage, band, param(b), param(b + 1), param(b + 2), int(param(b + 3)), on(param(b + 4)));
}

void zemaOnePreamp::sendFilter(bool post, int index) {
    // Post filter 3 gives 117 + 15 = 132, so its values are 132 to 136, the last rows of the
    // table.
    const int b = (post ? 117 : 97) + index * 5;
    const int type = int(param(b + 3)); // truncated: 2.9 is type 2
    if (post)
        m_multi.setPostFilters(index, param(b), param(b + 1), param(b + 2), type, on(param(b + 4)));
    else
        m_multi.setPreFilters(index, param(b), param(b + 1), param(b + 2), type, on(param(b + 4)));
}

void zemaOnePreamp::onParameter(int index, float v) {
    // The two stages share one layout, 34 indexes apart.
    if (index >= 7 && index <= 74) {
        // k is the place within the stage and b the stage's base. Index 52 gives stage 1, k = 11
        // and b = 41, the high-pass switch, and is sent together with the corner at 51.
        const int stage = index >= 41 ? 1 : 0, k = index - (stage ? 41 : 7), b = stage ? 41 : 7;
        switch (k) {
        case 0: m_tubes.setStagePreGainConst(stage, Designer::dbGain(v)); return;
        case 1: m_tubes.setStagePostGainConst(stage, Designer::dbGain(v)); return;
        // The five curve values only make sense together, so a change of one sends them all from
        // the stored parameters.
        case 2: case 3: case 4: case 5: case 6:
            m_tubes.setStageCurveInfo(stage, param(b + 2), param(b + 3), param(b + 4), param(b + 5), param(b + 6));
            return;
        case 7: m_tubes.setStageFixedBias(stage, v); return;
        case 8: m_tubes.setStageDynamicBiasGain(stage, v); return;
        case 9:
            // Seconds to a coefficient per sample at the raised rate. The row's lower bound of
            // 1e-5 s keeps the divisor above zero.
            m_tubes.setStageDynamicBiasAttack(
                stage, float(1.0 - std::exp(-1.0 / (double(kFactor) * double(m_tubes.getSampleRate()) * double(v)))));
            return;
        case 10: case 11: m_tubes.setStagePostHPF(stage, param(b + 10), on(param(b + 11))); return;
        case 12: case 13: m_tubes.setStagePostLPF(stage, param(b + 12), on(param(b + 13))); return;
        // k runs from 14 to 33 here, so the division gives bands 0 to 3.
        default: sendEq(stage, (k - 14) / 5); return;
        }
    }
    if (index >= 97) {
        // Index 123 is 6 past the post base, and 6 / 5 = 1 makes it the second post filter.
        sendFilter(index >= 117, ((index >= 117 ? index - 117 : index - 97)) / 5);
        return;
    }
    switch (index) {
    case 0: m_mode = std::clamp(code(v), 0, 1); break; // a negative code is single mode
    case 1:
        // Stores only the target, and glideKnobs moves the knob while audio runs. Until the knobs
        // have been placed once there is nothing to glide from, so the value is taken at once.
        m_knobTarget[0] = v;
        if (!m_knobsPlaced) snapKnobs();
        break;
    case 2:
        // A type change does not glide. The post gain is read again because it may differ between
        // types, and front uses the copy.
        m_knobA.setType(code(v));
        m_postA = m_knobA.getPostGain();
        break;
    case 3:
        m_knobTarget[1] = v;
        if (!m_knobsPlaced) snapKnobs();
        break;
    case 4:
        m_knobB.setType(code(v));
        m_postB = m_knobB.getPostGain();
        break;
    case 5: m_tubes.setPreDC(v); break;
    case 6: m_tubes.setPostDC(v); break;
    case 75: m_multi.setSubbandLowPassFreq(v); break;
    case 76: m_multi.setSubbandHighCutFreq(v); break;
    case 77: m_multi.setLowCompON(on(v)); break;
    case 78: m_multi.setMidCompON(on(v)); break;
    case 79: m_multi.setMidExpdON(on(v)); break;
    default:
        // Any value of a dynamics block sends the whole block. The lower bound in each test
        // matters, since 7 to 74 and everything from 97 up have returned already but 0 to 6 and 75
        // to 79 have their own cases.
        if (index >= 80 && index <= 85)
            m_multi.setLowComp(param(80), param(81), param(82), param(83), param(84), param(85));
        else if (index >= 86 && index <= 91)
            m_multi.setMidComp(param(86), param(87), param(88), param(89), param(90), param(91));
        else if (index >= 92 && index <= 96)
            m_multi.setMidExpd(param(92), param(93), param(94), param(95), param(96));
        break;
    }
}

std::wstring zemaOnePreamp::paramText(int index, float v) const {
    switch (index) {
    // The mode is carried in thousandths, so 0.001 already reads as dual, in line with the
    // rounding in onParameter.
    case 0: return code(v) >= 1 ? L"Dual GainKnob" : L"Single GainKnob";
    case 1: return wstringWithFormat(L"Gain1 %1.1f", 10.0 * double(v));
    case 3: return wstringWithFormat(L"Gain2 %1.1f", 10.0 * double(v));
    case 2:
    // The cap gives a code past the last type that type's name.
    case 4: return GainKnobStage::typeName(std::min(code(v), GainKnobStage::kTypes - 1));
    default: return wstringWithFormat(L"%.4g", double(v));
    }
}

// Span by span for the glides, the tube section and the dynamics over the whole piece (as
// processTwin runs them).
void zemaOnePreamp::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] {
        struct Span {
            int pos, n;
            float post;
        };
        // Room for the full spans of one piece, plus a cut one at either end when the piece does
        // not begin and end on the clock's span bounds.
        Span spans[DSPLib::kMaxBlockSize / kSpan + 2];
        for (int base = 0; base < frames; base += DSPLib::kMaxBlockSize) {
            const int len = std::min(frames - base, DSPLib::kMaxBlockSize);
            int count = 0;
            // The first function moves the knobs, the second handles the audio up to the next
            // move, so knobs and post gain are constant within a span. The gain is noted here
            // because it can be applied only after the tubes.
            m_clock.run(len, [&] { glideKnobs(); }, [&](int pos, int n) {
                float post = 1.f;
                front(in[0] + base + pos, post, n, pos);
                spans[count++] = {pos, n, post};
            });
            m_tubes.process(m_bufA.data, m_bufA.data, len);
            // Each span gets the gain noted for it. One gain for the whole piece would lose the
            // glide and put a step at the piece's edge.
            for (int s = 0; s < count; ++s) {
                float* x = m_bufA.data + spans[s].pos;
                scaleBy(x, spans[s].post, spans[s].n);
            }
            // The output is written only after the whole piece of input has been read, so in and
            // out may be the same buffer.
            m_multi.process(m_bufA.data, out[0] + base, len);
        }
    });
}

// Both channels' instances block for block, their clocks in step; the tube sections of the two
// run side by side. Only the gain knobs glide, so they run span by span, and the tube sections
// and the dynamics then take the whole piece in one call each (their streams do not depend on
// where calls end), with each span's post gain applied between them.
bool zemaOnePreamp::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& o = static_cast<zemaOnePreamp&>(twin);
    const int frames = mine.iSamples;
    // Checked before anything is changed, so after a false both instances can still be run one by
    // one. With clocks out of phase the knobs of the two would have to move at different samples,
    // which one shared run of spans cannot do.
    if (frames < 1 || theirs.iSamples != frames || m_clock.phase() != o.m_clock.phase()) return false;
    struct Span {
        int pos, n;
        float postA, postB;
    };
    Span spans[DSPLib::kMaxBlockSize / kSpan + 2];
    for (int base = 0; base < frames; base += DSPLib::kMaxBlockSize) {
        const int len = std::min(frames - base, DSPLib::kMaxBlockSize);
        const float* inA = mine.ppIn[0] + base;
        const float* inB = theirs.ppIn[0] + base;
        float* outA = mine.ppOut[0] + base;
        float* outB = theirs.ppOut[0] + base;
        float* a = m_bufA.data;
        float* b = o.m_bufA.data;
        int count = 0;
        m_clock.run(
            len,
            [&] {
                // Only this instance's clock is being run, so its tick has to move the knobs of
                // both.
                glideKnobs();
                o.glideKnobs();
            },
            [&](int pos, int n) {
                float postA = 1.f, postB = 1.f;
                // Pairing needs the same number of knob stages on each side. With different modes
                // each side goes through its own front, which does the same work alone.
                if (m_mode == o.m_mode) {
                    GainKnobStage::processPair(m_knobA, inA + pos, a + pos, o.m_knobA, inB + pos, b + pos, n);
                    postA = m_postA;
                    postB = o.m_postA;
                    if (m_mode == 1) {
                        float* a2 = m_bufB.data + pos;
                        float* b2 = o.m_bufB.data + pos;
                        GainKnobStage::processPair(m_knobB, inA + pos, a2, o.m_knobB, inB + pos, b2, n);
                        addInto(a + pos, a2, n);
                        addInto(b + pos, b2, n);
                        // The outputs of the two knob stages are added but their post gains
                        // multiplied, as in front.
                        postA *= m_postB;
                        postB *= o.m_postB;
                    }
                } else {
                    front(inA + pos, postA, n, pos);
                    o.front(inB + pos, postB, n, pos);
                }
                spans[count++] = {pos, n, postA, postB};
            });
        // Advances the twin's clock by the same length without doing any work. Otherwise the
        // phases would drift apart, and a later pair call would be refused.
        o.m_clock.run(len, [] {}, [](int, int) {});
        PreampTubeStages::processPair(m_tubes, a, o.m_tubes, b, len);
        // Runs after the tubes, as in process, so a change of post gain does not alter how hard
        // they are driven.
        for (int s = 0; s < count; ++s) {
            const Span& p = spans[s];
            float* x = a + p.pos;
            float* y = b + p.pos;
            scaleBy(x, p.postA, p.n);
            scaleBy(y, p.postB, p.n);
        }
        PreampMultiBand::processPair(m_multi, a, outA, o.m_multi, b, outB, len);
    }
    return true;
}

// Writes n samples at offset at in m_bufA, so that successive spans join into one piece for the
// tubes. The post gain is handed back through post and not applied here.
float* zemaOnePreamp::front(const float* in, float& post, int n, int at) {
    float* a = m_bufA.data + at;
    float* b = m_bufB.data + at;
    m_knobA.process(in, a, n);
    post = m_postA;
    // In dual mode both knob stages take the same input and their outputs are summed, while the
    // post gains multiply: 0.5 and 0.8 give 0.4. In single mode m_bufB and the second knob stage
    // are left alone.
    if (m_mode == 1) {
        m_knobB.process(in, b, n);
        addInto(a, b, n);
        post *= m_postB;
    }
    return a;
}

OV_REGISTER_FX(zemaOnePreamp);
