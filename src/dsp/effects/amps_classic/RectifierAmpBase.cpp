/*
 * Runs the Rectifier models' signal chain, for one channel in kernel() or for two channels side by
 * side in kernelPair(). Knob values are turned into filter settings by applyKnob(), while
 * onSampleRateChanged() rebuilds what depends on the rate and then applies the knobs again. Both
 * paths keep one order: preamp at the raised rate, presence with tone stack, then power stage. A
 * change to a stage in one path has to be repeated in the other, or a channel would sound
 * different depending on whether it was paired.
 */
#include <cstring>

#include "dsp/effects/amps_classic/ClassicAmpGainTables.h"
#include "dsp/effects/amps_classic/ClassicLanes.h"
#include "dsp/effects/amps_classic/RectifierAmps.h"

namespace {
// A name's position is the knob index that applyKnob() switches on, so the order can't change
// alone. Knobs from 6 up have no entry here.
const wchar_t* const kNames[] = {L"Master", L"Presence", L"Bass", L"Middle", L"Treble", L"PreampVol"};
// This kind numbers its knobs differently and has no presence knob.
const wchar_t* const kNamesNewCtrl[] = {L"PreampVol", L"Treble", L"Middle", L"Bass", L"Master"};
} // namespace

// The names are chosen from v, not m_voice, because the base class is built before m_voice is set.
RectifierAmpBase::RectifierAmpBase(int numKnobs, const Voice& v)
    : ClassicAmpBase(numKnobs, v.kind == Kind::NewCtrl ? kNamesNewCtrl : kNames, v.kind == Kind::NewCtrl ? 5 : 6),
      m_voice(v) {
    m_tube1.setPoly4Bias(15.667511f, 1.f, 0.66f, 0.08478f, 1.f, 0.73988885f, 0.07210508f, -0.29875654f, -0.9283828f,
                         -0.5848546f);
    m_tube2.setPoly4Bias(21.627186f, 2.818383f, 0.67f, 0.20388f, 1.f, 0.72204185f, 0.17466772f, -0.049891353f,
                         -1.0101856f, -0.8366326f);
    m_master.setType(0);
    // Needs m_voice, which is set by now. Called from a constructor, this runs the version in this
    // class even if a derived class overrides it.
    onSampleRateChanged();
    switch (v.kind) {
    case Kind::Base:
        // Pairs of knob index and value. Knob 6, the bright switch, starts at 1, so powerSection()
        // leaves the treble cut out.
        applyDefaults({{5, 0.6f}, {0, v.master}, {1, 0.6f}, {2, 0.6f}, {3, 0.2f}, {4, 0.7f}, {6, 1.f}});
        break;
    case Kind::NewCtrl: applyDefaults({{0, 0.6f}, {4, v.master}, {3, 0.6f}, {2, 0.2f}, {1, 0.7f}}); break;
    case Kind::Taldo:
        applyDefaults({{5, 0.6f}, {0, v.master}, {1, 0.7f}, {2, 0.6f}, {3, 0.3f}, {4, 0.7f}, {6, 0.4f}, {7, 0.6f}});
        // Knobs 8 and up start above sectionOn()'s 0.5 threshold, so the sections begin switched
        // on. With 8 knobs the loop does nothing; with 12 it sets 8 to 11, of which the kernels
        // read 8, 9 and 10.
        for (int i = 8; i < m_numKnobs; ++i) setParameter(i, 1.f);
        break;
    }
    m_outputGain = v.outputGain;
}

void RectifierAmpBase::onSampleRateChanged() {
    using namespace ClassicAmpTables;
    // Comes before the uses of m_factor below.
    setOversampling(2);
    m_tonestack.setType(3);
    m_inputShelf.setLS(-10.5f, 344.f, 4.f);
    m_inputLP.setLP(0.f, 1920.f, 0.68f);
    // This filter runs on the upsampled signal, so its corner is divided by the factor: at 2,
    // 797.5 is passed for 1595 Hz. The DC block's 20 Hz is treated the same way.
    m_interLP.setLPF(float(1595.0 / double(m_factor)));
    const bool taldo = m_voice.kind == Kind::Taldo;
    if (taldo) {
        // The one voicing filter this kind uses; powerSection() doesn't run the other two for it.
        m_voicing[0].setPK(-4.19f, 1000.f, 0.6f);
    } else {
        m_voicing[0].setPK(-6.19f, 1000.f, 0.54f);
        m_voicing[1].setPK(3.f, 90.f, 1.f);
        m_trebleCut.setHS(-5.25f, 2270.f, 2.f);
    }
    m_dcOver.DCBlockSetFc(float(20 / m_factor));
    m_supply.setPowerSupplyHardKnee(0.005f, 0.02f, 0.23713738f, 5.f); // -12.5 dB
    const float rate = LibCommon::sampleRate;
    m_cab.setType(taldo ? 11 : 12);
    // Taldo's length grows with the rate to cover the same time, about 11.6 ms: 512 taps at 44100,
    // 557 at 48000 (557.27 cut down). The other kinds stay at 512 taps.
    m_cab.setFirLength(taldo ? int(double(rate) * 512.0 / 44100.0) : 512);
    const ClassicAmpRateTables gain{rect2Gain_44, rect2Gain_32, rect2Gain_22, rect2Gain_48, rect2Gain_88, rect2Gain_96};
    const ClassicAmpRateTables presence{presnRect_44, presnRect_32, presnRect_22, presnRect_48, presnRect_88, presnRect_96};
    const auto form = m_voice.kind == Kind::Base      ? ClassicAmpRateTables::Form::TwoRate
                      : m_voice.kind == Kind::NewCtrl ? ClassicAmpRateTables::Form::FiveRate
                                                      : ClassicAmpRateTables::Form::SixRate;
    m_gainKnob.setKnobData(gain.pick(form, rate));
    m_presence.setKnobData(presence.pick(form, rate));
    switch (m_voice.kind) {
    case Kind::Base: applyAgain({5, 0, 1, 2, 3, 4, 6}); break;
    case Kind::NewCtrl:
        // No knob of this kind reaches presence, so it is fixed here at the base model's default.
        m_presence.setKnob(0.6f);
        applyAgain({0, 4, 3, 2, 1});
        break;
    case Kind::Taldo: applyAgain({5, 0, 1, 2, 3, 4, 6, 7}); break;
    }
}

// Filters declared in this class are cleared here; a new one must be added, or its old signal
// would carry on after a reset.
void RectifierAmpBase::reset() {
    ClassicAmpBase::reset();
    for (FiltBiquad* f : {&m_inputLP, &m_inputShelf, &m_bassEQ, &m_trebleEQ, &m_trebleCut}) f->clearState();
    m_interLP.clearState();
}

void RectifierAmpBase::applyKnob(int index, float v) {
    if (m_voice.kind == Kind::NewCtrl) {
        // Each tone knob resends all three values, in the order bass, middle, treble. They come
        // from m_value, so that must already hold the new value when this is called.
        if (index == 0) m_gainKnob.setKnob(v);
        else if (index >= 1 && index <= 3) m_tonestack.setKnobs(m_value[3], m_value[2], m_value[1]);
        else if (index == 4) m_master.setKnob(v);
        return;
    }
    switch (index) {
    case 0: m_master.setKnob(v); break;
    case 1: m_presence.setKnob(v); break;
    case 2:
    case 3:
    case 4: m_tonestack.setKnobs(m_value[2], m_value[3], m_value[4]); break;
    case 5: m_gainKnob.setKnob(v); break;
    case 6:
        // Maps 0..1 to -15..+15 dB with 0.5 flat; the default 0.4 gives -3 dB.
        if (m_voice.kind == Kind::Taldo) m_bassEQ.setLS(float(double(v) * 30.0 - 15.0), 250.f, 4.f);
        break; // the base model's bright switch is read by the kernel
    case 7:
        if (m_voice.kind == Kind::Taldo) m_trebleEQ.setHS(float(double(v) * 30.0 - 15.0), 2500.f, 1.75f);
        break;
    default: break; // section switches and the last knob are only stored
    }
}

// in may be the same buffer as out, since only the first cascade reads it. The curves and the loop
// work in place on the buffer upSample() returns, as downSample() is given no other pointer to it.
void RectifierAmpBase::preampSection(const float* in, float* out, int n) {
    cascade({&m_inputLP, &m_inputShelf}, in, out, n);
    m_gainKnob.process(out, out, unsigned(n));
    if (m_voice.kind == Kind::Taldo) cascade({&m_bassEQ, &m_trebleEQ}, out, out, n);
    const int N = n * m_factor;
    float* os = upSample(out, n);
    m_tube1.vDSP_poly4BiasProcess(os, os, N);
    {
        // The DC block and the low-pass in one pass, so their recursions overlap; each takes the
        // arithmetic of its own block call (DCBlockProcess, LPF_Process), so the same bits.
        FiltOnePole::HpRun dc = m_dcOver.hpRun(); // the DC block's memories (x1, y1)
        const float R = m_dcOver.getDcR(), b0 = m_interLP.getB0(), a1 = m_interLP.getA1();
        float dx = dc.x, dy = dc.y, ly = m_interLP.getState();
        for (int i = 0; i < N; ++i) {
            const float xn = os[i];
            // dx must still hold the previous input here. From a cleared state, a steady input of
            // 1 gives 1, then R, then R squared, so a constant offset dies away.
            dy = xn - dx + R * dy;
            dx = xn;
            ly = b0 * dy - a1 * ly;
            os[i] = ly;
        }
        // The memories go back after the loop so the next block continues without a jump.
        dc.x = dx;
        dc.y = dy;
        m_dcOver.keep(dc);
        m_interLP.setSmoothState(ly);
    }
    m_tube2.vDSP_poly4BiasProcess(os, os, N);
    downSample(out, n);
}

void RectifierAmpBase::tonestackSection(float* out, int n) {
    m_presence.process(out, out, unsigned(n));
    m_tonestack.process(out, out, unsigned(n));
}

void RectifierAmpBase::powerSection(float* out, int n) {
    masterAndSupply(out, n);
    if (m_voice.kind == Kind::Taldo) {
        m_voicing[0].vDSP_process(out, out, n);
        return;
    }
    // The bright switch (on at 0.5 or more) leaves the treble cut out.
    if (m_voice.kind == Kind::NewCtrl || m_value[6] < 0.5f)
        cascade({&m_voicing[0], &m_voicing[1], &m_trebleCut}, out, out, n);
    else
        cascade({&m_voicing[0], &m_voicing[1]}, out, out, n);
}

void RectifierAmpBase::kernel(const float* in, float* out, int n) {
    if (m_voice.za2) {
        // Copied first so that a section switched off passes the signal on; memmove allows the
        // buffers to overlap.
        if (in != out) std::memmove(out, in, sizeof(float) * size_t(n));
        if (sectionOn(0)) preampSection(out, out, n);
        if (sectionOn(1)) tonestackSection(out, n);
        if (sectionOn(2)) powerSection(out, n);
    } else {
        preampSection(in, out, n);
        tonestackSection(out, n);
        powerSection(out, n);
        m_cab.vDSP_firProcess(out, out, unsigned(n));
    }
    // Outside the section switches, so it still runs with all three sections off.
    if (m_voice.kind == Kind::Taldo) applyOutputGain(out, n);
}

// kernel() of a on its samples and of b on its own (n up to DSPLib::kMaxBlockSize), the
// sections on alike in both: the gain knob, the loop between the curves, and presence with the
// tone stack each on one loop in two lanes (each lane the block calls' arithmetic), the other
// stages one amp after the other.
inline void RectifierAmpBase::kernelPair(RectifierAmpBase& a, RectifierAmpBase& b, const float* inA, float* outA,
                                         const float* inB, float* outB, int n) {
    using namespace ClassicLanes;
    // Kind and ZA2 are read from a alone, because processTwin() has checked that b matches.
    const bool za2 = a.m_voice.za2;
    if (za2) inPlace(inA, outA, inB, outB, n);
    if (!za2 || a.sectionOn(0)) {
        cascadePair({&a.m_inputLP, &a.m_inputShelf}, {&b.m_inputLP, &b.m_inputShelf}, inA, outA, inB, outB, n);
        within::splitPair(a.m_gainKnob, b.m_gainKnob, outA, outB, n);
        if (a.m_voice.kind == Kind::Taldo)
            cascadePair({&a.m_bassEQ, &a.m_trebleEQ}, {&b.m_bassEQ, &b.m_trebleEQ}, outA, outA, outB, outB, n);
        float *osA, *osB;
        const int N = upFirstCurvePair(a, b, outA, outB, n, osA, osB);
        {
            FiltOnePole::HpRun pa = a.m_dcOver.hpRun(), pb = b.m_dcOver.hpRun();
            DcLanes dc(a.m_dcOver.getDcR(), b.m_dcOver.getDcR(), pa, pb);
            // The one-pole low-pass of LPF_Process: y = b0 x - a1 y.
            const __m128 b0 = lanes(a.m_interLP.getB0(), b.m_interLP.getB0());
            const __m128 a1 = lanes(a.m_interLP.getA1(), b.m_interLP.getA1());
            __m128 ly = lanes(a.m_interLP.getState(), b.m_interLP.getState());
            pairLoop(osA, osA, osB, osB, N, [&](__m128 x) {
                ly = _mm_sub_ps(_mm_mul_ps(b0, dc(x)), _mm_mul_ps(a1, ly));
                return ly;
            });
            dc.keep(pa, pb);
            a.m_dcOver.keep(pa);
            b.m_dcOver.keep(pb);
            // _mm_store_ps needs 16-byte alignment. Lane 0 belongs to a and lane 1 to b; the upper
            // two are ignored.
            alignas(16) float y[4];
            _mm_store_ps(y, ly);
            a.m_interLP.setSmoothState(y[0]);
            b.m_interLP.setSmoothState(y[1]);
        }
        curve4Pair(a.m_tube2, osA, b.m_tube2, osB, N);
        downSamplePair(a, b, outA, outB, n);
    }
    if (!za2 || a.sectionOn(1)) {
        {
            SplitPair<GainKnob> presence(a.m_presence, b.m_presence);
            SplitPair<Tonestack> tone(a.m_tonestack, b.m_tonestack);
            // Running both stages per sample equals running them block after block, as each
            // depends only on its own past input.
            pairLoop(outA, outA, outB, outB, n, [&](__m128 x) { return tone(presence(x)); });
            presence.keep();
            tone.keep();
        }
    }
    if (!za2 || a.sectionOn(2)) {
        if (a.m_voice.kind == Kind::Taldo) {
            // powerSection's stages, the voicing filters of both channels side by side.
            masterAndSupplyPair(a, b, outA, outB, n);
            FiltBiquad::vDSP_processPair(a.m_voicing[0], b.m_voicing[0], outA, outA, outB, outB, n);
        } else {
            // powerSection's stages, the voicing cascades of both channels side by side.
            masterAndSupplyPair(a, b, outA, outB, n);
            FiltBiquad* voicing[2][3];
            int count[2];
            for (int c = 0; c < 2; ++c) {
                RectifierAmpBase& x = c == 0 ? a : b;
                voicing[c][0] = &x.m_voicing[0];
                voicing[c][1] = &x.m_voicing[1];
                voicing[c][2] = &x.m_trebleCut;
                // Counted per channel because bright switches may differ between paired amps. The
                // treble cut is last in the list, so a count of 2 drops it. With a at 1 and b at 0
                // the counts are 2 and 3, and each channel runs its own cascade.
                count[c] = x.m_voice.kind == Kind::NewCtrl || x.m_value[6] < 0.5f ? 3 : 2;
            }
            if (count[0] == count[1]) {
                FiltBiquad::vDSP_processCascadePair(voicing[0], voicing[1], count[0], outA, outA, outB, outB, n);
            } else {
                FiltBiquad::vDSP_processCascade(voicing[0], count[0], outA, outA, n);
                FiltBiquad::vDSP_processCascade(voicing[1], count[1], outB, outB, n);
            }
        }
    }
    // The two flags repeat kernel()'s closing conditions for the cabinet and the output gain.
    finishPair(a, b, outA, outB, n, !za2, a.m_voice.kind == Kind::Taldo);
}

// Returns false before any audio is processed, leaving both channels to be run separately. The
// cast is unchecked: twin must be a RectifierAmpBase.
bool RectifierAmpBase::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& b = static_cast<RectifierAmpBase&>(twin);
    if (!canPair(b, mine, theirs) || m_voice.za2 != b.m_voice.za2 || m_voice.kind != b.m_voice.kind) return false;
    // Compared for ZA2 only, since sectionOn() reads knobs from 8 up, which the other models don't
    // have.
    if (m_voice.za2 && !sameSections<&RectifierAmpBase::sectionOn>(*this, b)) return false;
    ClassicLanes::kernelChunks<&RectifierAmpBase::kernelPair>(*this, b, mine, theirs);
    return true;
}
