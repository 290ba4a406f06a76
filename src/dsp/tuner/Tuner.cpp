/*
 * Finds the pitch of a signal hop by hop and names the nearest note. process() gathers samples
 * into a fixed block; each full block runs analyse(), which updates a decimated history,
 * transforms it, refines bin frequencies by phase advance, picks a peak by vote, steadies it
 * against recent candidates and looks it up in the note table. The tuning and rate setters store a
 * value and raise a generation counter; the table or buffers are brought up to date when that
 * counter is next compared. Results stay in members that getParameter() and getParameterText()
 * read.
 */
#include "dsp/tuner/Tuner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr double kPi = 3.14159265358979323846;
// A linear RMS step between consecutive hops, not decibels; a larger one counts as a new note and
// drops the candidates.
constexpr float kOnsetRise = 0.005f;
constexpr float kStableRise = 0.0005f;
constexpr float kStableDb = 6.f;
constexpr float kSearchLimitHz = 340.f;
constexpr float kLabelRefHz = 440.f;
constexpr float kCandidateCeilingHz = 680.f;
constexpr float kCandidateMagFloor = 0.015f;
constexpr float kHoldCount = 3.f;
constexpr float kSilentRms = 1e-4f; // -80 dBFS

const wchar_t* const kLabels[12] = {L"C", L"C#", L"D", L"D#", L"E", L"F", L"F#", L"G", L"G#", L"A", L"A#", L"B"};

// Ratios of indices 0..11 to C4 for the Pythagorean, meantone and just temperaments, and the
// factor that derives C4 from A4.
const double kPythagorean[12] = {1.0, 256.0 / 243, 9.0 / 8, 32.0 / 27, 81.0 / 64, 4.0 / 3,
                                 729.0 / 512, 3.0 / 2, 128.0 / 81, 27.0 / 16, 16.0 / 9, 243.0 / 128};
const double kMeantone[12] = {1.0, 1.0699844, 1.118034, 1.1962789, 1.25, 1.3374805,
                              1.3975426, 1.4953488, 1.6, 1.6718508, 1.7888544, 1.8691862};
const double kJust[12] = {1.0, 16.0 / 15, 9.0 / 8, 6.0 / 5, 5.0 / 4, 4.0 / 3,
                          45.0 / 32, 3.0 / 2, 8.0 / 5, 5.0 / 3, 9.0 / 5, 15.0 / 8};

float roundTo5(double f) {
    if (f <= 0) return float(f);
    const double mag = std::pow(10.0, std::floor(std::log10(f)) - 4);
    return float(std::round(f / mag) * mag);
}

std::array<Tuner::Note, Tuner::kEntries> makeOriginal() {
    std::array<Tuner::Note, Tuner::kEntries> t{};
    for (int e = 0; e < Tuner::kEntries; ++e) {
        const int pc = e % 12, oct = e / 12;
        t[size_t(e)] = {pc, oct, 0.f};
    }
    // Octaves 2..6 rounded to five figures; 0 and 1 are exact halves of the octave above.
    for (int e = 24; e < Tuner::kEntries; ++e)
        t[size_t(e)].freq = roundTo5(440.0 * std::pow(2.0, (e - 57) / 12.0));
    // Runs downwards because octave 0 is halved from octave 1, which this same loop fills first.
    for (int e = 23; e >= 0; --e) t[size_t(e)].freq = t[size_t(e + 12)].freq * 0.5f;
    return t;
}

// Signed distance in semitones, positive when a is the higher: 220 against 110 gives 12. Both must
// be above zero.
float semis(float a, float b) { return 12.f * std::log2(a / b); }
} // namespace

const std::array<Tuner::Note, Tuner::kEntries>& Tuner::originalTable() {
    static const std::array<Note, kEntries> t = makeOriginal();
    return t;
}

const wchar_t* Tuner::noteLabel(int i) { return kLabels[std::clamp(i, 0, 11)]; }

ITuner* ITuner::create() { return new Tuner(); }

// Starts from the rounded original table; its frequencies are replaced by computed ones once
// applyPendingSettings() sees a new generation.
Tuner::Tuner() {
    m_notes = originalTable();
    for (int i = 0; i < 12; ++i) m_middle[size_t(i)] = m_notes[size_t(48 + i)].freq;
    m_middle[9] = 440.f;
    m_freq = m_notes[12].freq;
    resetCandidates();
    allocate();
}

void Tuner::setA4Freq(float hz) {
    if (!std::isfinite(hz) || hz <= 0.f) return; // a table of NaN or negative frequencies reads nothing
    m_a4.store(hz);
    // Raised after the store, so a reader that sees the new generation also sees the new value.
    m_settingsGen.fetch_add(1);
}

void Tuner::setTemperament(int t) {
    m_temperament.store(t);
    m_settingsGen.fetch_add(1);
}

void Tuner::setTransposition(int t) {
    if (t < -6 || t > 6) return;
    m_transposition.store(t);
    m_settingsGen.fetch_add(1);
}

void Tuner::applyPendingSettings() {
    // The counter is read before the settings: a setter that lands during the rebuild leaves it
    // ahead of g, and the next call rebuilds again.
    const unsigned g = m_settingsGen.load();
    if (g == m_appliedGen) return;
    m_appliedGen = g;
    rebuildTable();
}

void Tuner::rebuildTable() {
    const double a4 = m_a4.load();
    m_middle[9] = float(a4);
    const int t = m_temperament.load();
    // Values outside 0 to 3 select no ratios, so just the A is refreshed and the other eleven
    // notes keep their last frequencies.
    const double* ratios = t == 1 ? kPythagorean : t == 2 ? kMeantone : t == 3 ? kJust : nullptr;
    if (t == 0) {
        for (int i = 0; i < 12; ++i) m_middle[size_t(i)] = float(a4 * std::pow(2.0, (i - 9) / 12.0));
    } else if (ratios) {
        // Each factor is the inverse of that temperament's own ratio for A. Just, with A4 = 440:
        // C4 = 264, and E4 = 264 * 5 / 4 = 330. Index 9 is skipped below so that A stays exactly
        // as set.
        const double c4 = t == 1 ? a4 * 2.0 / 3.375 : t == 2 ? a4 * 2.0 / 3.3437018 : a4 * 3.0 / 5.0;
        for (int i = 0; i < 12; ++i)
            if (i != 9) m_middle[size_t(i)] = float(c4 * ratios[i]);
    }
    // Note and octave fields: the original table transposed by tr semitones.
    const auto& orig = originalTable();
    const int tr = m_transposition.load();
    int mode = 0; // 0 none, 1 up, -1 down; stays once set
    for (int j = 0; j < 12; ++j) {
        int i = j - tr, shift = 0;
        if (i >= 12) {
            i -= 12;
            mode = 1;
            shift = 1;
        } else if (i < 0) {
            i += 12;
            mode = -1;
            shift = -1;
        } else {
            shift = mode;
        }
        for (int o = 0; o < 7; ++o) {
            const size_t e = size_t(12 * o + j);
            m_notes[e].note = i;
            m_notes[e].octave = orig[e].octave + shift;
        }
    }
    // Transposition changes the note and octave fields, not these frequencies. The stored scale is
    // octave 4, so A in octave 2 is 440 * 2^-2 = 110.
    for (int o = 0; o < 7; ++o)
        for (int i = 0; i < 12; ++i)
            m_notes[size_t(12 * o + i)].freq = m_middle[size_t(i)] * std::exp2(float(o - 4));
}

// Applies pending settings itself, so a caller sees a change without waiting for the next analysed
// block.
const std::array<Tuner::Note, Tuner::kEntries>& Tuner::noteTable() {
    applyPendingSettings();
    return m_notes;
}

const std::array<float, 12>& Tuner::middleScale() {
    applyPendingSettings();
    return m_middle;
}

void Tuner::resetCandidates() {
    m_candCount = -1;
    for (auto& c : m_cands) c = {0.f, 0.f};
}

void Tuner::setSampleRate(float rate) {
    if (!std::isfinite(rate) || rate <= 0.f) return;
    m_requestedRate.store(rate);
    onSampleRateChanged();
}

// Raising the counter without a new rate still makes the next process() call clear the buffers and
// derive the decimation again.
void Tuner::onSampleRateChanged() { m_rateGen.fetch_add(1); }

void Tuner::allocate() {
    auto size = [](std::vector<float>& v, int n) { v.assign(size_t(n), 0.f); };
    size(m_collect, kCollect);
    size(m_history, kFftSize);
    size(m_window, kFftSize);
    size(m_frame, kFftSize);
    for (auto* v : {&m_mag, &m_phase, &m_prevPhase, &m_trueFreq, &m_magDiff}) size(*v, kBins);
    // A periodic Hamming window (divided by the length, not the length less one), from 0.08 at the
    // start to 1 in the middle. It is applied in analyse(), so the FFT wrapper is given a
    // rectangular one; another taper there would be a second window.
    for (int n = 0; n < kFftSize; ++n)
        m_window[size_t(n)] = float(0.54 - 0.46 * std::cos(2.0 * kPi * n / kFftSize));
    m_fft.status_init(kFftSize, OVFFTWrapper::kRectangular);
}

void Tuner::applyRate() {
    const unsigned g = m_rateGen.load();
    if (g == m_appliedRateGen) return;
    m_appliedRateGen = g;
    m_rate = m_requestedRate.load();
    // Every size is the same at every rate, so a rate change only clears and re-derives.
    for (auto* v : {&m_collect, &m_history, &m_frame, &m_mag, &m_phase, &m_prevPhase, &m_trueFreq, &m_magDiff})
        std::fill(v->begin(), v->end(), 0.f);
    // Brings the working rate near 11.5 kHz: 48000 gives 4.17, so a factor of 4 and 12000 Hz;
    // 44100 also gives 4, so 11025 Hz. The lower bound keeps a low rate from yielding a factor of
    // zero.
    m_decimation = std::max(1, int(std::lround(m_rate / 11512.f)));
    m_decimatedRate = m_rate / float(m_decimation);
}

void Tuner::process(float* in, int n) { process(&in, &in, n); }

// Reads the first channel and writes no output. A pending rate is applied before the input checks,
// so even an empty call takes it up.
void Tuner::process(float** in, float**, int n) {
    applyRate();
    if (!in || !in[0] || n <= 0 || m_rate <= 0.f) return;
    const float* x = in[0];
    // Every sample is analysed in turn, whatever the block size: a hop that skipped samples
    // would break the phase advance the frequency refinement relies on.
    while (n > 0) {
        const int take = std::min(n, kCollect - m_writePos);
        float* dst = m_collect.data() + m_writePos;
        // A NaN let through would stay in the history for several hops and spread to the whole
        // spectrum.
        for (int i = 0; i < take; ++i) dst[i] = std::isfinite(x[i]) ? x[i] : 0.f;
        m_writePos += take;
        x += take;
        n -= take;
        if (m_writePos >= kCollect) {
            analyse();
            m_writePos = 0;
        }
    }
}

void Tuner::analyse() {
    applyPendingSettings();
    const float magFloor = m_magFloor.load(), normFloor = m_normFloor.load();

    // 1. level
    double sq = 0;
    for (float v : m_collect) sq += double(v) * v;
    m_rms = float(std::sqrt(sq / kCollect));

    // 2. decimation by picking every D-th sample
    const int D = m_decimation;
    const int hop = kCollect / D;
    std::memmove(m_history.data(), m_history.data() + hop, sizeof(float) * size_t(kFftSize - hop));
    for (int i = 0; i < hop; ++i) m_history[size_t(kFftSize - hop + i)] = m_collect[size_t(i * D)];

    // 3. bin width and the expected phase advance per hop
    const double binWidth = m_decimatedRate / double(kFftSize);
    // The phase, in radians, that a tone at the centre of bin 1 gains in one hop; bin k gains k
    // times as much.
    const double omega = 2.0 * kPi * (double(kCollect) / D) / kFftSize;

    // 4. normalise and window
    float m = 0.f;
    for (float v : m_history) m = std::max(m, std::fabs(v));
    // The floor limits the gain: a history quieter than it is not raised to full scale, so faint
    // noise stays small against the magnitude threshold.
    m = std::max(m, normFloor);
    for (int i = 0; i < kFftSize; ++i) m_frame[size_t(i)] = m_history[size_t(i)] / m * m_window[size_t(i)];

    // 5. spectrum: magnitude / 512 and phase; DC and Nyquist zeroed
    m_fft.forward_transform(m_frame.data());
    m_fft.get_magnitude(m_mag.data(), kBins);
    m_fft.get_phase(m_phase.data(), kBins);
    for (float& v : m_mag) v /= 512.f;
    m_mag[0] = 0.f;
    m_phase[0] = 0.f;

    // 6. true frequencies from the phase advance
    for (int k = 1; k < kBins; ++k) {
        double d = double(m_phase[size_t(k)]) - m_prevPhase[size_t(k)] - k * omega;
        // Takes out whole turns by moving q to an even number, away from zero. A difference of 3.5
        // pi gives q = 3, then 4, and leaves -0.5 pi; 2.5 pi keeps q = 2 and leaves 0.5 pi.
        long q = long(d / kPi);
        if (q >= 0)
            q += q & 1;
        else
            q -= (-q) & 1;
        d -= kPi * double(q);
        // The remaining phase over omega is the tone's offset from the bin centre, in bins.
        m_trueFreq[size_t(k)] = float((k + d / omega) * binWidth);
        m_magDiff[size_t(k)] = m_mag[size_t(k)] - m_mag[size_t(k - 1)];
    }
    m_trueFreq[0] = 0.f;
    m_magDiff[0] = 0.f;
    // Saved after the loop, which still needs the previous hop's phases.
    std::copy(m_phase.begin(), m_phase.end(), m_prevPhase.begin());

    // 7. largest magnitude
    float M = 0.f;
    for (float v : m_mag) M = std::max(M, v);

    // 8. peaks
    m_peakCount = 0;
    int last = kBins - 2;
    bool limited = false;
    for (int b = 1; b <= last && m_peakCount < kMaxPeaks; ++b) {
        const float mg = m_mag[size_t(b)];
        // A local maximum shows as a rise into bin b and a fall into b + 1, which is why the scan
        // stops one bin short of the end. The peak must also exceed an eighth of the largest
        // magnitude.
        if (mg > magFloor && mg > 0.125f * M && m_magDiff[size_t(b)] > 0.f && m_magDiff[size_t(b + 1)] < 0.f &&
            m_trueFreq[size_t(b)] > 20.f) {
            m_peaks[m_peakCount++] = {m_trueFreq[size_t(b)], mg};
            if (!limited && m_trueFreq[size_t(b)] > kSearchLimitHz) {
                limited = true;
                // The first peak above the limit shortens the scan to just below its octave: found
                // at bin 40, it ends the scan at bin 78.
                if (last >= 2 * b) last = 2 * b - 2;
            }
        }
    }

    // 9. selection by a pitch-class vote over peaks and their harmonics
    int sel = 0;
    if (m_peakCount >= 3) {
        int cls[kMaxPeaks];
        for (int i = 0; i < m_peakCount; ++i) {
            // Puts 440 Hz at 57, which is class 9 (A). At 430 Hz s is about 56.6 and p about 8.6,
            // which rounds up to 9. The final modulo wraps a rounded 12 back to C.
            const float s = 12.f * std::log2(m_peaks[i].freq / kLabelRefHz) + 57.f;
            const float p = s - 12.f * std::floor(s / 12.f);
            int n = int(std::floor(p));
            if (p - float(n) > 0.5f) ++n;
            cls[i] = (n % 12 + 12) % 12;
        }
        // Each peak votes for its class with its own magnitude and that of higher peaks near a
        // whole multiple of it. Peaks at 110, 220 and 330 with magnitudes 0.2, 0.5 and 0.3 give A
        // 1.5 and E 0.3.
        for (int i = 0; i < m_peakCount; ++i) {
            m_histogram[cls[i]] += m_peaks[i].mag;
            for (int j = i + 1; j < m_peakCount; ++j) {
                const float h = std::round(m_peaks[j].freq / m_peaks[i].freq);
                if (h >= 1.f && std::fabs(semis(m_peaks[j].freq, h * m_peaks[i].freq)) < 0.25f)
                    m_histogram[cls[i]] += m_peaks[j].mag;
            }
        }
        int win = 0;
        float best = 0.f;
        for (int c = 0; c < 12; ++c)
            if (m_histogram[c] > best) {
                best = m_histogram[c];
                win = c;
            }
        // Peaks were stored in rising bin order, so this takes the lowest of the winning class:
        // 110 in that example, though 220 is louder.
        for (int i = 0; i < m_peakCount; ++i)
            if (cls[i] == win) {
                sel = i;
                break;
            }
        if (m_peaks[sel].freq > kSearchLimitHz) sel = 0;
    }
    const float f = m_peakCount > 0 ? m_peaks[sel].freq : 0.f;
    const float fMag = m_peakCount > 0 ? m_peaks[sel].mag : 0.f;

    // 10. onset reset
    const float rise = m_rms - m_prevRms;
    // From silence the change is +inf (no hold); into silence it is -inf.
    const float levelDb = m_prevRms > 0.f ? 20.f * std::log10(m_rms / m_prevRms) : 1e9f;
    if (rise > kOnsetRise || m_peakCount - m_prevPeakCount >= 3) resetCandidates();
    m_prevRms = m_rms;
    m_prevPeakCount = m_peakCount;

    // 11. signal decision
    // A hop that is itself silent reads no signal at once: the history still holds the end of
    // the last note, cut off, and its spectrum would report a note nobody played.
    const bool silentHop = m_rms < kSilentRms;
    if (silentHop || !(M > magFloor && std::isfinite(f) && f > 0.f && f >= 20.f && f <= 1800.f)) {
        // Frequency, cents, note and octave keep their last values; the loss of signal shows
        // through parameter 3.
        m_noSignal = 1;
        resetCandidates();
    } else {
        m_noSignal = 0;
        // 12. hold against an unrelated jump during a steady note
        float F = f, FMag = fMag;
        // Applies while the level is steady and a candidate exists. With C = 110 seen more than
        // three times, f = 220 is an octave away and passes, while f = 147 is about five semitones
        // off in its nearest octave and is replaced by 110.
        if (levelDb < kStableDb && rise < kStableRise && m_candCount > 0) {
            int ci = 0;
            for (int i = 1; i < m_candCount; ++i)
                if (m_cands[i].count > m_cands[ci].count) ci = i;
            const float C = m_cands[ci].freq;
            bool related = false;
            for (float x : {f / 4.f, f / 2.f, f, 2.f * f, 4.f * f})
                if (std::fabs(semis(x, C)) < 1.5f) related = true;
            if (!related && m_cands[ci].count > kHoldCount) {
                F = C;
                int nb = 1;
                float bestD = 1e30f;
                for (int k = 1; k < kBins; ++k) {
                    const float tf = m_trueFreq[size_t(k)];
                    // Skips negative and NaN frequencies; the small offsets keep a zero out of the
                    // logarithm.
                    if (!(tf > -0.00001f)) continue;
                    const float d = std::fabs(semis(C + 0.00001f, tf + 0.00001f));
                    if (d < bestD) {
                        bestD = d;
                        nb = k;
                    }
                }
                FMag = m_mag[size_t(nb)];
            }
        }
        // 13. note lookup: the adjacent pair around F, then the nearer of the two
        int lo = 0, hi = kEntries - 1;
        if (F < m_notes[0].freq) {
            lo = 0;
        } else if (F >= m_notes[kEntries - 1].freq) {
            lo = kEntries - 2;
        } else {
            while (hi - lo > 1) {
                const int mid = (lo + hi) / 2;
                if (m_notes[size_t(mid)].freq <= F)
                    lo = mid;
                else
                    hi = mid;
            }
        }
        // Cents against the entry actually chosen, so unequal temperaments read true deviations
        // and a note just below C carries its own octave.
        const float cLo = 1200.f * std::log2(F / m_notes[size_t(lo)].freq);
        const float cHi = 1200.f * std::log2(F / m_notes[size_t(lo + 1)].freq);
        // At 445 Hz in equal temperament, A4 is 19.6 cents below and A#4 80.4 above, so A4 is
        // chosen with +19.6; a tie goes to the lower note.
        const int e = std::fabs(cHi) < std::fabs(cLo) ? lo + 1 : lo;
        // 14. results
        m_freq = F;
        m_cents = e == lo ? cLo : cHi;
        m_note = m_notes[size_t(e)].note;
        m_octave = m_notes[size_t(e)].octave;
        // 15. candidates
        if (F <= kCandidateCeilingHz && FMag > kCandidateMagFloor) {
            if (m_candCount <= 0) {
                m_cands[0] = {F, 1.f};
                m_candCount = 1;
            } else {
                bool matched = false;
                for (int i = 0; i < m_candCount; ++i)
                    if (std::fabs(semis(F, m_cands[i].freq)) < 1.f) {
                        // The candidate moves to the new frequency, so a slow drift keeps its
                        // count instead of starting another. A held pitch matches itself here and
                        // adds to its own count.
                        m_cands[i].freq = F;
                        m_cands[i].count += 1.f;
                        matched = true;
                    }
                if (!matched && m_candCount < kMaxPeaks) m_cands[m_candCount++] = {F, 1.f};
            }
        }
    }
    // 16.
    m_peakCount = 0;
    // The vote adds to the histogram, so without this clearing earlier hops would weigh on the
    // next choice.
    std::fill(std::begin(m_histogram), std::end(m_histogram), 0.f);
}

// Takes indices 4 and 5, the two floors analyse() loads at the start of each hop; others are
// ignored.
void Tuner::setParameter(int index, float value) {
    if (!std::isfinite(value)) return;
    if (index == 4) m_magFloor.store(value * 0.125f);
    if (index == 5) m_normFloor.store(std::max(value * 0.5f, 1e-9f)); // a zero floor would divide silence by 0
}

// Values outside their range read as defaults: 440 Hz, 0 cents, octave 0 and no signal. Unknown
// indices give -1.
float Tuner::getParameter(int index) {
    switch (index) {
    case 0: return (m_freq < 25.f || m_freq > 8000.f || !std::isfinite(m_freq)) ? 440.f : m_freq;
    case 1: return (m_cents < -50.f || m_cents > 50.f) ? 0.f : m_cents;
    case 2: return (m_octave < 0 || m_octave > 6) ? 0.f : float(m_octave);
    case 3: return (m_noSignal == 0 || m_noSignal == 1) ? float(m_noSignal) : 1.f;
    default: return -1.f;
    }
}

std::wstring Tuner::getParameterName(int index) {
    switch (index) {
    case 0: return L"Note";
    case 1: return L"Cent";
    case 2: return L"Scale";
    default: return L"";
    }
}

std::wstring Tuner::getParameterText(int index) {
    if (index == 0) return m_note >= 0 && m_note < 12 ? kLabels[m_note] : L"A";
    if (index == 1) return L"Cent";
    return L"";
}
