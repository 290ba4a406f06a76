/*
 * Brings each block down to the analysis rate, then reads it twice: track follows the envelope
 * sample by sample and arms the detector on a steep rise, and frames compares successive spectra
 * and counts a note when armed. Both meet in m_status: 0 waiting, 1 counting, 2 settling, 3
 * success, 4 ended. Once it reaches 3 or 4, further blocks are ignored until reset, which also
 * clears the note history and filter states.
 */
#include "dsp/effects/modelling/GuitarModelingInputDetect.h"

#include "dsp/data/guitar/GuitarData.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kScale = 11.507728f;
// Must match the length m_delay is given in the header.
constexpr int kDelayLen = 500;
// 200 samples at 5512.5 Hz are about 36 ms.
constexpr int kLag = 200;
// About half a second at the analysis rate.
constexpr int kHold = 2756;
} // namespace

GuitarModelingInputDetect::GuitarModelingInputDetect() {
    m_fft.status_init(kFrame, OVFFTWrapper::kHann);
    m_antiAlias.SetFIRLength(GuitarData::kAliasTaps);
    setSampleRate(44100.f);
}

void GuitarModelingInputDetect::setSampleRate(float rate) {
    if (!(rate >= 1000.f && rate <= 400000.f)) rate = 44100.f;
    m_hostRate = rate;
    const float saved = LibCommon::sampleRate;
    LibCommon::sampleRate = rate;
    // Designed for the host rate, because this filter runs before decimation.
    m_highPass.setHP(0.f, 100.f, 0.7f);
    LibCommon::sampleRate = saved;
    m_antiAlias.SetFIRLength(GuitarData::kAliasTaps);
    m_antiAlias.SetFIRCoef(GuitarData::aliasing_filt_table);
    // One-pole coefficients for 50 ms and 100 ms at the analysis rate: about 0.0036 and 0.0018 per
    // sample.
    m_attack = 1.f - std::exp(-1.f / (0.05f * kAnalysisRate));
    m_release = 1.f - std::exp(-1.f / (0.1f * kAnalysisRate));
    // Filled with 1, not 0: for the first 200 samples the onset test reads these values, so the
    // envelope must pass 4.04 to arm it, and a start from silence does not count as a rise.
    std::fill(m_delay.data, m_delay.data + kDelayLen, 1.f);
    m_delayWrite = 0;
    m_armed = false;
}

void GuitarModelingInputDetect::reset() {
    m_frameCounter = 0;
    m_loudest = 0.f;
    m_period = 0;
    // Ten frames back, so a note in the very first frame already meets the minimum gap.
    m_lastNoteFrame = -10;
    m_noteCount = 0;
    m_pending = m_write = m_read = 0;
    m_ring.clear();
    m_frame.clear();
    m_mag.clear();
    m_prevMag.clear();
    std::fill(m_delay.data, m_delay.data + kDelayLen, 1.f);
    m_delayWrite = 0;
    m_armed = false;
    m_status = m_failReason = m_settle = 0;
    m_noiseFloor = 0.01f;
    m_quietRun = 0;
    m_env = m_fastEnv = 0.f;
    m_highPass.clearState();
    m_highPass.clearBuffer();
    m_antiAlias.clearHistory();
    m_decimator.reset();
}

void GuitarModelingInputDetect::setLevelCheckMode(int mode) {
    if (mode == 0 || mode == 1) m_levelMode = mode == 1;
}

// Reading clears the reason, so a second call returns 0. With four or more notes counted, any
// stored reason is reported as 2.
int GuitarModelingInputDetect::getInputDetectionFailedReason() {
    const int r = m_failReason;
    m_failReason = 0;
    if (r == 0) return 0;
    return m_noteCount >= 4 ? 2 : r;
}

void GuitarModelingInputDetect::analyze(const float* block, int n) {
    if (!block || n <= 0) return;
    for (int off = 0; off < n; off += kChunk) analyzeChunk(block + off, std::min(kChunk, n - off));
}

void GuitarModelingInputDetect::analyzeChunk(const float* block, int n) {
    const float* x = block;
    int m = n;
    if (m_hostRate != kAnalysisRate) {
        m_antiAlias.Process(block, m_filtered.data, n);
        m_highPass.process(m_filtered.data, m_filtered.data, n);
        const float q = kAnalysisRate / m_hostRate;
        // At 44100 Hz q is 0.125, so 4096 samples become 512. Host rates below 5512.5 Hz make q
        // exceed 1, hence the cap at the buffer size below.
        m = int(std::lround(double(n) * q));
        if (m <= 0) return;
        m = std::min(m, kChunk);
        m_decimator.setParameter(0, 0.f);
        m_decimator.setParameter(1, q);
        m_decimator.process_fixed_outsize(m_filtered.data, m_decimated.data, n, m);
        x = m_decimated.data;
    }
    if (m_levelMode && m_hostRate != kAnalysisRate) {
        if (m_status >= 2) return;
        track(x, m);
        m_period += m;
        if (m_period > 5512) {
            m_period = 0;
            classify();
            // While armed, the peak is kept for countNote, which classifies the note by it and
            // then clears it.
            if (!m_armed) m_loudest = 0.f;
        }
        frames(x, m);
        return;
    }
    // Note mode.
    if (m_status == 3 || m_status == 4) return;
    // Input is ignored while 11025 analysis samples, two seconds, run out; then the step succeeds.
    if (m_status == 2) {
        if (m >= m_settle) {
            m_settle = 0;
            m_status = 3;
        } else {
            m_settle -= m;
        }
        return;
    }
    track(x, m);
    m_period += m;
    if (m_period > 2756) {
        m_period = 0;
        classify();
        if (!m_armed) m_loudest = 0.f;
    }
    frames(x, m);
}

void GuitarModelingInputDetect::classify() {
    const float e = m_loudest, f = m_noiseFloor;
    // The floor never rises above its start of 0.01, so this limit is at most 0.015; a peak of 0.2
    // gives class 2.
    if (e <= 1.5f * f) m_levelClass = 0;
    else if (e < 0.14f) m_levelClass = 1;
    else if (e < 1.4f) m_levelClass = 2;
    else m_levelClass = 3;
}

// In note mode the first cause is kept; later calls change nothing. Level mode records no reason.
void GuitarModelingInputDetect::noteEnd(int cause) {
    if (m_levelMode) {
        m_status = 4;
        return;
    }
    if (m_status != 4) {
        m_status = 4;
        m_failReason = cause;
    }
}

void GuitarModelingInputDetect::track(const float* x, int m) {
    for (int i = 0; i < m; ++i) {
        const float l = std::fabs(x[i] * kScale);
        if (l > m_env) m_env += (l - m_env) * m_attack;
        // The decay also runs while rising, so a constant input settles at about two thirds of its
        // level.
        m_env -= m_release * m_env;
        if (m_env > m_loudest) m_loudest = m_env;
        m_delay[m_delayWrite] = m_env;
        int r = m_delayWrite - kLag;
        if (r < 0) r += kDelayLen;
        const float d = m_delay[r];
        if (++m_delayWrite >= kDelayLen) m_delayWrite = 0;
        // The 0.01 keeps silence from dividing by zero. An envelope of 0.1 against 0.01 earlier
        // gives 0.1 / 0.02 = 5 and arms.
        if (m_env / (d + 0.01f) > 4.f && !m_armed) m_armed = true;
        if (l < m_noiseFloor) m_noiseFloor += (l - m_noiseFloor) * m_attack * 0.1f;
        else m_noiseFloor += (0.01f - m_noiseFloor) * m_release * 0.5f;
        m_quietRun = m_env < m_noiseFloor ? m_quietRun + 1 : 0;
        if (m_quietRun > kHold) {
            if (m_noteCount == 0) m_status = 0;
            else noteEnd(2);
            m_armed = false;
            // Held at the limit, so the next quiet sample triggers again without the counter
            // growing.
            m_quietRun = kHold;
        }
        if (l > m_fastEnv) m_fastEnv += (l - m_fastEnv) * m_attack * 10.f;
        m_fastEnv -= m_release * 10.f * m_fastEnv;
        if (m_fastEnv < m_noiseFloor) {
            if (m_noteCount == 0) m_status = 0;
            else noteEnd(1);
            m_armed = false;
        }
        // Decay toward zero must not reach denormals.
        if (m_env < 1e-20f) m_env = 0.f;
        if (m_fastEnv < 1e-20f) m_fastEnv = 0.f;
    }
}

// One frame step is 256 samples, about 46 ms, so 51 frames are some 2.4 s. In note mode the sixth
// note, if it follows in time, starts settling; a later gap that long after any earlier note
// fails. m_armed stays set, so following notes need only the spectral test until track sees quiet.
void GuitarModelingInputDetect::countNote() {
    const int gap = m_frameCounter - m_lastNoteFrame;
    const int before = m_noteCount;
    ++m_noteCount;
    m_lastNoteFrame = m_frameCounter;
    classify();
    m_status = 1;
    if (!m_levelMode) {
        if (gap < 51 && before >= 5) {
            m_status = 2;
            m_settle = 11025;
        } else if (gap >= 51 && before >= 1) {
            m_status = 4;
            m_failReason = 2;
        }
    }
    m_loudest = 0.f;
}

void GuitarModelingInputDetect::frames(const float* x, int m) {
    const int ringLen = 2 * kFrame;
    for (int i = 0; i < m; ++i) {
        m_ring[m_write] = x[i];
        if (++m_write >= ringLen) m_write = 0;
    }
    m_pending = std::min(m_pending + m, ringLen);
    while (m_pending >= kHop) {
        for (int i = 0; i < kHop; ++i) {
            // New samples fill the back half; the front half holds the previous hop, moved there
            // at the end of the loop, so frames overlap by 50%.
            m_frame[kFrame - kHop + i] = m_ring[m_read];
            if (++m_read >= ringLen) m_read = 0;
        }
        m_pending -= kHop;
        m_fft.forward_transform(m_frame.data);
        m_fft.get_magnitude(m_mag.data, kFrame / 2);
        float flux = 0.f;
        // Only bins that grew are summed, so a decaying string adds nothing.
        for (int k = 0; k < kFrame / 2; ++k) flux += std::max(0.f, m_mag[k] - m_prevMag[k]);
        const int minGap = m_levelMode ? 2 : 3;
        // A result already reached (settling, success, failure) is not overwritten by later notes.
        if (m_armed && flux > 8.f && m_frameCounter - m_lastNoteFrame >= minGap && m_status < 2) countNote();
        if (++m_frameCounter >= 32768) {
            // Both counters drop together, which keeps their difference: 32768 and 32760 become 0
            // and -8, still 8 apart.
            m_frameCounter -= 32768;
            m_lastNoteFrame -= 32768;
        }
        std::copy(m_mag.data, m_mag.data + kFrame / 2, m_prevMag.data);
        std::copy(m_frame.data + kHop, m_frame.data + kFrame, m_frame.data);
    }
}
