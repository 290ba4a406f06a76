/*
 * Builds several reverbs from one shared path: an early-reflection ring and a Freeverb tank run
 * side by side, each through a high shelf, and are summed, scaled by the mix, low-passed and added
 * to the dry signal. A row of the voicing table sets shelves, levels and the room range together.
 * One family picks the row with a type knob, the other sweeps a single knob through three
 * voicings. A voicing sets the range of the room size but not the size itself, so the size has to
 * be set after it.
 */
#include "dsp/effects/reverb/VoicedReverbs.h"

#include "dsp/effects/reverb/ReverbUtil.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>

// Rows are indexed by the voicing constants kPlate, kHall, kChamber and kRoom, so their order must
// match those values.
const ReverbVoicing VoicedReverbBase::kVoicings[4] = {
    {0.82f, 0.96f, 0.499f, 0.999f, 0.07f, 0.7f, {-12.5f, 1424.f, 2.f}, {-1.5f, 6000.f, 2.f}},  // plate
    {0.82f, 0.96f, 0.699f, 0.999f, 0.08f, 0.32f, {-12.5f, 1424.f, 1.f}, {-12.f, 1800.f, 1.f}}, // hall
    {0.75f, 0.85f, 0.899f, 0.899f, 0.5f, 0.7f, {-6.f, 1750.f, 2.f}, {-6.f, 3000.f, 2.f}},      // chamber
    {0.4f, 0.8f, 0.999f, 0.7f, 0.8f, 0.7f, {-12.5f, 1500.f, 2.f}, {-6.f, 4500.f, 2.f}},        // room
};

VoicedReverbBase::VoicedReverbBase(std::span<const DSPLib::ParamSpec> table) : ParamFx(table) {
    // These buffers hold one chunk, which is why process never hands kernel more than
    // reverb::kChunk samples.
    m_early.resizeTo(reverb::kChunk);
    m_dry[0].resizeTo(reverb::kChunk);
    m_dry[1].resizeTo(reverb::kChunk);
    m_ring.clear();
    // The taps start at their 44.1 kHz sample counts; a rate change rescales them just for classes
    // that ask for it.
    for (int i = 0; i < EarlyRing::kTaps; ++i) m_ring.setDelay(i, EarlyRing::kSamples44k[i]);
}

void VoicedReverbBase::reset() {
    // Everything that holds signal is cleared, so a power switch never brings back an old tail.
    m_ring.clear();
    // The dry buffers are left out because kernel refills them before reading them.
    m_early.clear();
    m_tank.mute();
    for (auto& f : m_tankShelf) f.clearBuffer();
    for (auto& f : m_toneLP) f.clearBuffer();
    m_earlyShelf.clearBuffer();
}

void VoicedReverbBase::clearForRate() {
    m_ring.clear();
    m_tank.setSampleRate(int(dspRate()));
}

void VoicedReverbBase::applyVoicing(int v, bool useDamp) {
    // A value without a voicing changes nothing, so the last voicing stays in force.
    if (v < 0 || v >= kNoVoicing) return;
    const ReverbVoicing& s = kVoicings[v];
    m_voicing = v;
    m_roomLow = s.roomLow;
    m_roomHigh = s.roomHigh;
    m_earlyLevel = s.earlyLevel;
    m_tankLevel = s.tankLevel;
    // The swept reverb passes false here because it computes its own damping from the knob.
    if (useDamp) m_tank.setdamp(s.damp);
    m_tank.setwet(s.wet);
    m_earlyShelf.setHS(s.earlyShelf[0], s.earlyShelf[1], s.earlyShelf[2]);
    for (auto& f : m_tankShelf) f.setHS(s.tankShelf[0], s.tankShelf[1], s.tankShelf[2]);
}

void VoicedReverbBase::setTone(float v) {
    // The cutoff runs from 500 at knob 0 to 8000 at knob 1; 0.5 gives 4250.
    m_toneFreq = 7500.f * v + 500.f;
    for (auto& f : m_toneLP) f.setLP(0.f, m_toneFreq, 0.7f);
}

void VoicedReverbBase::kernel(float** in, float** out, int channels, int n) {
    const int c = std::min(channels, 2);
    // The dry signal is saved before the tank writes to out, so the final sum stays right even
    // when in and out are the same arrays.
    for (int ch = 0; ch < c; ++ch) std::memcpy(m_dry[ch].data, in[ch], sizeof(float) * size_t(n));
    float* early = m_early.data;
    // The ring reads the inputs before the tank runs, for the same reason. It yields one early
    // signal, which both channels share; a mono call passes null for the second input.
    m_ring.process(in[0], c == 2 ? in[1] : nullptr, early, n);
    m_earlyShelf.process(early, early, n);
    m_tank.vDSP_process(in, out, c, n);
    for (int ch = 0; ch < c; ++ch) {
        float* o = out[ch];
        m_tankShelf[ch].process(o, o, n);
        // The mix scales the wet sum alone. The dry signal below is added at full level, and the
        // output gain then applies to both.
        for (int k = 0; k < n; ++k) o[k] = (m_earlyLevel * early[k] + m_tankLevel * o[k]) * m_mix;
        m_toneLP[ch].process(o, o, n);
        const float* d = m_dry[ch].data;
        for (int k = 0; k < n; ++k) o[k] = (reverb::flush(o[k]) + d[k]) * m_outGain;
    }
}

void VoicedReverbBase::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        // This check comes before the pointers are formed, since ppIn[0] and ppOut[0] are read
        // without any further test.
        if (p.iChannels <= 0) return;
        for (int pos = 0; pos < p.iSamples; pos += reverb::kChunk) {
            const int m = std::min(reverb::kChunk, p.iSamples - pos);
            float* in[2] = {p.ppIn[0] + pos, p.iChannels > 1 ? p.ppIn[1] + pos : nullptr};
            float* out[2] = {p.ppOut[0] + pos, p.iChannels > 1 ? p.ppOut[1] + pos : nullptr};
            kernel(in, out, p.iChannels, m);
        }
    });
}

// ---- switched voicings ----
SwitchedVoicingReverb::SwitchedVoicingReverb(VoicingMap map, std::span<const DSPLib::ParamSpec> table,
                                             bool scaledTaps)
    : VoicedReverbBase(table), m_map(map), m_scaledTaps(scaledTaps) {
    onSampleRateChanged();
    applyDefaults();
}

void SwitchedVoicingReverb::apply(int index) {
    const float v = param(index);
    switch (index) {
    case 0: m_mix = v; break;
    case 1: setTone(v); break;
    case 2: m_tank.setroomsize(m_roomLow + (m_roomHigh - m_roomLow) * v); break;
    case 3: {
        // The knob's tenths choose the type: the digital default 0.45 gives 4, which that map
        // turns into the chamber.
        const int voicing = m_map(int(10.f * v));
        if (voicing == kNoVoicing) break;
        applyVoicing(voicing, true);
        // The new voicing brings a new room range, so the stored size knob is mapped again. At
        // knob 0.5, going from plate to room in the table moves the size from 0.89 to 0.6.
        m_tank.setroomsize(m_roomLow + (m_roomHigh - m_roomLow) * param(2));
        break;
    }
    default: break;
    }
}

void SwitchedVoicingReverb::onSampleRateChanged() {
    clearForRate();
    if (m_scaledTaps)
        for (int i = 0; i < EarlyRing::kTaps; ++i) {
            // Scaling keeps the reflection times constant across rates: a tap of 1000 samples
            // becomes 1088 at 48 kHz, the fraction being dropped. Without m_scaledTaps the sample
            // counts stay fixed and the times shrink as the rate rises.
            const float product = dspRate() * float(EarlyRing::kSamples44k[i]);
            m_ring.setDelay(i, int(double(product) / 44100.0));
        }
    // Type comes last, so the size that apply(2) set from the old range is replaced when the type
    // selects a voicing.
    for (int i = 0; i < 4; ++i) apply(i);
    // A type value without a voicing leaves the last voicing in force: design its shelves anew
    // (the base applies the stored values once more afterwards).
    if (m_voicing != kNoVoicing) applyVoicing(m_voicing, true);
}

namespace {
// Steps outside the four cases, such as 5 for a knob of 0.55, keep the voicing already in force.
int freeverbVoicing(int n) {
    switch (n) {
    case 3: return VoicedReverbBase::kPlate;
    case 4: return VoicedReverbBase::kHall;
    case 6: return VoicedReverbBase::kChamber;
    case 7: return VoicedReverbBase::kRoom;
    default: return VoicedReverbBase::kNoVoicing;
    }
}
// The same steps lead to other voicings than in the map above: 3 is the room here and the plate
// there.
int digitalVoicing(int n) {
    switch (n) {
    case 3: return VoicedReverbBase::kRoom;
    case 4: return VoicedReverbBase::kChamber;
    case 5: return VoicedReverbBase::kHall;
    case 6: return VoicedReverbBase::kPlate;
    default: return VoicedReverbBase::kNoVoicing;
    }
}
std::wstring freeverbTypeText(float v) {
    if (v < 0.31f) return L"PLATE";
    if (v < 0.41f) return L"HALL";
    if (v < 0.61f) return L"CHAM";
    return L"ROOM";
}
const DSPLib::ParamSpec kFreeverbParams[] = {DSPLib::knob(L"0", 0.5f), DSPLib::knob(L"1", 0.5f), DSPLib::knob(L"2", 0.5f),
                                             DSPLib::knob(L"3", 0.6f, 0, freeverbTypeText)};

// The type switch lists one value per voicing; its default (0.41 in the older form) always acted
// as the chamber's 0.45, the nearest listed value.
constexpr float kDigitalTypes[] = {0.35f, 0.45f, 0.55f, 0.65f};
// Its items change at the tenths, as the type text always did.
int digitalTypeItem(float v) { return v < 0.4f ? 0 : (v < 0.5f ? 1 : (v < 0.6f ? 2 : 3)); }
// The labels must follow the order of kDigitalTypes as digitalVoicing reads it: 0.55 is item 2 and
// step 5, the hall in both.
const wchar_t* const kDigitalTypeText[] = {L"ROOM", L"CHAMBER", L"HALL", L"PLATE"};
const DSPLib::ParamSpec kDigitalParams[] = {DSPLib::knob(L"0", 0.3f), DSPLib::knob(L"1", 0.6f), DSPLib::knob(L"2", 0.3f),
                                            DSPLib::choice(L"3", 0.45f, kDigitalTypes, kDigitalTypeText, 0, nullptr, digitalTypeItem)};

// Uses the same formula as the gain in SweptVoicingReverb::apply, so the two must change together;
// 0.5 reads 0.0dB.
std::wstring levelText(float v) { return wstringWithFormat(L"%1.1fdB", 36.0 * double(v) - 18.0); }
const DSPLib::ParamSpec kSweptParams[] = {DSPLib::knob(L"0", 0.5f, 2, levelText), DSPLib::knob(L"1", 0.5f, 1),
                                          DSPLib::knob(L"2", 0.5f, 0)};
} // namespace

FxFreeverb::FxFreeverb() : SwitchedVoicingReverb(freeverbVoicing, kFreeverbParams, false) {}

FxDigitalReverb::FxDigitalReverb() : SwitchedVoicingReverb(digitalVoicing, kDigitalParams, true) {}

// ---- swept voicings ----
SweptVoicingReverb::SweptVoicingReverb() : VoicedReverbBase(kSweptParams) {
    onSampleRateChanged();
    // No knob of this reverb drives the mix, so it is fixed here.
    m_mix = 0.5f;
    applyDefaults();
}

void SweptVoicingReverb::apply(int index) {
    const double v = param(index);
    switch (index) {
    // The knob spans -18 to +18 dB, a factor of about 0.126 to 7.94 on dry and wet together.
    case 0: m_outGain = float(std::pow(10.0, (36.0 * v - 18.0) / 20.0)); break;
    case 1: {
        // Segment bounds are compared as the knob's own float values, so a knob of 0.26 or 0.7
        // starts its segment at h = 0.
        float room, damp;
        const float k = param(1);
        // The knob passes through plate, room and hall, with h running from 0 to 1 inside each
        // segment. The default 0.5 falls in the room segment: h is 0.24 / 0.44, about 0.545,
        // giving a size near 0.618 and a damping near 0.745.
        if (k < 0.26f) {
            const float h = float(v / double(0.26f));
            applyVoicing(kPlate, false);
            room = 0.82f + (0.96f - 0.82f) * h;
            damp = 0.2f - 0.06f * h;
        } else if (k < 0.7f) {
            const float h = float((v - double(0.26f)) / 0.44);
            applyVoicing(kRoom, false);
            room = 0.4f + (0.8f - 0.4f) * h;
            damp = 0.8f - 0.1f * h;
        } else {
            const float h = float((v - double(0.7f)) / 0.3);
            applyVoicing(kHall, false);
            room = 0.82f + (0.96f - 0.82f) * h;
            damp = 0.14f - 0.06f * h;
        }
        // Set after applyVoicing, which leaves both values alone when called with false.
        m_tank.setroomsize(room);
        m_tank.setdamp(damp);
        break;
    }
    case 2: setTone(float(v)); break;
    default: break;
    }
}

void SweptVoicingReverb::onSampleRateChanged() {
    clearForRate();
    // Tone and shelves are designed again for the new rate. Knob 0 is a plain gain that does not
    // depend on it, so it is not repeated.
    apply(2);
    apply(1);
}

OV_REGISTER_FX(FxFreeverb);
OV_REGISTER_FX(FxDigitalReverb);
OV_REGISTER_FX(FxRevbAcoustic);
OV_REGISTER_FX(FxRevbAcousticRuvo);
