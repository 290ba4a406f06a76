/*
 * Maps seven knobs onto the spring model inherited from SpringCompCore and measures the level of
 * what comes out. The base class does the sound processing; apply sets its targets, tank and tone
 * filters, and fires a crash when knob 2 changes step. Audio comes in through process for one
 * instance or processTwin for two, and both end in meter. The meter's result crosses to the
 * display through an atomic, so getRealtimeData takes no lock.
 */
#include "dsp/effects/reverb/FxSpringReverbHD.h"

#include "dsp/effects/reverb/ReverbUtil.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>

// Echo delays in samples, ascending. Knob 1 reads the table from the far end, so turning it up
// shortens the echo.
const int FxSpringReverbHD::kChirpEchoSamples[20] = {970,  992,  1014, 1036, 1058, 1080, 1103, 1125, 1147, 1169,
                                                     1191, 1213, 1235, 1257, 1279, 1301, 1323, 1345, 1367, 1389};

namespace {
std::wstring mixText(float v) {
    return wstringWithFormat(L"Dry %1.0f%%  Wet %1.0f%%", 100.0 - 100.0 * double(v), 100.0 * double(v));
}
std::wstring toneText(float v) { return wstringWithFormat(L"%1.1f dB", double(12.f * v - 6.f)); }
// The spring count is 1 or 2: a value past the second (which once kept the previous count)
// takes the nearest listed one.
constexpr float kSpringValues[] = {0.f, 0.1f};
const wchar_t* const kSpringText[] = {L"1 Spring", L"2 Springs"};
// Distinct seeds in construction order: the same program builds the same crashes, and no two
// instances share a sequence.
uint32_t nextCrashSeed() {
    // Gives 1, 7920, 15839 and so on. Relaxed order is enough, as the counter only has to hand
    // each caller a different number and guards no other data.
    static std::atomic<uint32_t> counter{0};
    return 1u + 7919u * counter.fetch_add(1, std::memory_order_relaxed);
}
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.5f, 1, mixText), DSPLib::knob(L"1", 0.4f, 2),           DSPLib::knob(L"2", 0.f, 3),
    DSPLib::knob(L"3", 0.4f, 4),          DSPLib::knob(L"4", 0.5f, 5, toneText), DSPLib::knob(L"5", 0.5f, 6, toneText),
    DSPLib::choice(L"6", 0.f, kSpringValues, kSpringText),
};
} // namespace

// The table has to be set before applyDefaults, which takes the defaults from it. m_random is
// built after the base class, so no crash may be drawn before this body runs.
FxSpringReverbHD::FxSpringReverbHD() : SpringCompCore(true, 2.825f, 0.f), m_random(nextCrashSeed()) {
    setTable(kParams);
    m_inGainTarget = 1.f;
    m_curDelay = 970.2f;
    applyDefaults();
    m_meterCount = 0;
    m_peak = 0.00001f;
    m_levelDb = 0.f;
    m_level.store(0.f, std::memory_order_relaxed);
    onSampleRateChanged();
}

void FxSpringReverbHD::apply(int index) {
    const float v = param(index);
    switch (index) {
    case 0:
        // Each half of the knob moves one gain while the other stays at 1: 0.25 gives wet 0.5 and
        // dry 1, 0.75 gives wet 1 and dry 0.5. In the middle both are full.
        if (v <= 0.5f) {
            m_wetTarget = 2.f * v;
            m_dryTarget = 1.f;
        } else {
            m_wetTarget = 1.f;
            m_dryTarget = float(1.0 - 2.0 * (double(v) - 0.5));
        }
        break;
    case 1: {
        // At the default 0.4, 0.6 * 19 = 11.4 rounds to row 11, which is 1213 samples.
        const int row = std::clamp(reverb::roundHalfAway((1.0 - double(v)) * 19.0), 0, 19);
        m_targetDelay = float(kChirpEchoSamples[row]);
        apply(3);
        break;
    }
    case 2: {
        // Seven steps, 0 to 6. Only a change of step fires, downwards as well as upwards: 0.40
        // gives 2 and 0.45 gives 3, while movement within a step does nothing.
        const int step = reverb::roundHalfAway(6.0 * double(v));
        if (step != m_crashStep) {
            m_crashStep = step;
            // Drawn in separate statements because C++ leaves the evaluation order of call
            // arguments open; this way a seed always gives the same three values in the same
            // places.
            const double u1 = m_random.uniform();
            const double u2 = m_random.uniform();
            const double u3 = m_random.uniform();
            fireCrash(u1, u2, u3);
        }
        break;
    }
    case 3:
        m_inGainTarget = 0.5f;
        m_tank.setroomsize(0.8f + 0.15f * v);
        m_tank.setdampf0(8000.f + 4000.f * v);
        // Runs from 0.6 to 0.98 and so stays below 1 at full decay.
        m_feedback = float(0.6 + 0.38 * double(v));
        break;
    case 4:
        m_lowGain = 12.f * v - 6.f;
        designTone(m_lowTone, m_lowGain, 120.f, 0.7f);
        break;
    case 5:
        m_highGain = 12.f * v - 6.f;
        designTone(m_highTone, m_highGain, 2500.f, 0.6f);
        break;
    case 6:
        // Holds the spring count less one: 0 for one spring, 1 for two. The two levels are chosen
        // as a pair for each count.
        m_springs = reverb::roundHalfAway(10.0 * double(v));
        if (m_springs == 0) {
            m_chirpLevel = 6.f;
            m_tailLevel = 2.f;
        } else if (m_springs == 1) {
            m_chirpLevel = 4.f;
            m_tailLevel = 3.f;
        }
        break;
    default: break;
    }
}

// Knob 2 is left out because it is a trigger: applying it could only fire a crash, not restore a
// setting.
void FxSpringReverbHD::reapplyParameters() {
    for (int i : {0, 1, 3, 4, 5, 6}) apply(i);
}

void FxSpringReverbHD::onSampleRateChanged() { springRateChange(); }

// The published level stays, so the display keeps its last reading until the next window closes.
void FxSpringReverbHD::reset() {
    // Every signal state is cleared, so a power switch never brings back an old tail.
    clearSignal();
    m_meterCount = 0;
    m_peak = 0.00001f;
}

bool FxSpringReverbHD::getRealtimeData(int id, void* dst, int size) {
    if (size < realtimeDataSize(id)) return false; // a short buffer gets nothing
    if (id != 0 || !dst) return false;
    const float v = std::clamp(m_level.load(std::memory_order_relaxed), -20.f, 3.f);
    std::memcpy(dst, &v, sizeof v);
    return true;
}

// Handles one channel. The meter runs after the fade and so shows the level actually put out.
void FxSpringReverbHD::process(float** in, float** out, int frames) {
    if (frames <= 0) return;
    float* i0[1] = {in[0]};
    float* o0[1] = {out[0]};
    processWithFade(i0, o0, frames, 1, [&] { wrapperProcess(in[0], out[0], frames); });
    meter(out[0], frames);
}

// The twin must be a FxSpringReverbHD, as the cast does not check. Empty or unequal blocks are
// refused before either instance is touched.
bool FxSpringReverbHD::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    const int n = mine.iSamples;
    if (n < 1 || theirs.iSamples != n) return false;
    auto& b = static_cast<FxSpringReverbHD&>(twin);
    wrapperProcessPair(*this, b, mine.ppIn[0], mine.ppOut[0], theirs.ppIn[0], theirs.ppOut[0], n);
    meter(mine.ppOut[0], n);
    b.meter(theirs.ppOut[0], n);
    return true;
}

// Windows last 50 ms, 2205 samples at 44100 Hz, and run on across blocks through m_meterCount and
// m_peak.
void FxSpringReverbHD::meter(const float* o, int frames) {
    const double window = double(LibCommon::sampleRate) * 0.05;
    // The first count that is not below the window.
    const int limit = int(std::ceil(window));
    for (int i = 0; i < frames;) {
        if (m_meterCount < limit) {
            const int take = std::min(frames - i, limit - m_meterCount);
            float pk = m_peak;
            for (int k = i; k < i + take; ++k) pk = std::max(pk, std::fabs(o[k]));
            m_peak = pk;
            m_meterCount += take;
            i += take;
        } else {
            // The sample that closes a window enters no peak, so readings come limit + 1 samples
            // apart.
            ++i;
            // Moves 0.4 of the way to the new peak each time: from 0 dB towards -20 it goes to -8,
            // then -12.8. The floor of 0.00001 keeps silence at -100 dB instead of minus infinity,
            // from which the smoothing could not recover.
            m_levelDb = float(double(m_levelDb) +
                              (20.0 * std::log10(std::max(double(m_peak), 0.00001)) - double(m_levelDb)) * 0.4);
            m_level.store(m_levelDb, std::memory_order_relaxed);
            m_meterCount = 0;
            m_peak = 0.00001f;
        }
    }
}

OV_REGISTER_FX(FxSpringReverbHD);
