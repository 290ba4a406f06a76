/*
 * Convolves a stored FIR with a built-in cabinet response or with a second loaded one and keeps
 * the result until an input changes. Setters store accepted samples or a choice and mark the
 * result stale by setting m_combinedMode to -1; the readers call ensureCombined, which rebuilds on
 * demand, and then copy from m_combined. All of this state sits behind m_mutex. select,
 * takeSamples, ensureCombined and combineLocked expect the caller to hold that mutex and must not
 * lock it again, since it is not recursive.
 */
#include "dsp/effects/modelling/CombineFIR.h"

#include "platform/vdsp/FirConvolver.h"
#include "dsp/data/cab/CabData.h"
#include "dsp/effects/modelling/FIRDataCheck.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Knob 0 values 0.001..0.014 and 0.021..0.029 select the responses in order; 0.015..0.020
// switch the response off.
int responseFor(float v) {
    for (int i = 1; i <= 29; ++i) {
        // The match is exact: v must be the float nearest to i / 1000, so 0.0141 falls through to
        // -3.
        if (v != float(double(i) * 0.001)) continue;
        if (i <= 14) return i - 1;
        // The off values leave a gap in the knob but not in the table: 0.014 gives 13, 0.021 gives
        // 14 and 0.029 gives 22, the last response.
        if (i >= 21) return i - 21 + 14;
        return -2; // off
    }
    return -3; // not a listed value
}
} // namespace

// m_combinedMode starts at -1, so the first read replaces the 512 zeros by a result as long as
// m_fir.
CombineFIR::CombineFIR() : ParamFx(std::span<const DSPLib::ParamSpec>{}), m_fir(2048, 0.f), m_combined(512, 0.f) {}

const char* CombineFIR::responseName(int i) {
    return (i >= 0 && i < kResponses) ? CabData::s_CabCombineDatabase_44[i].name : "";
}

int CombineFIR::selectedResponse() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_selected;
}

int CombineFIR::combinations() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_combinations;
}

bool CombineFIR::responseOn() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_responseOn;
}

// Returns whether v was recognised. Zero clears the choice, while an off value keeps m_selected,
// so selectedResponse still reports the last choice although combineLocked skips it.
bool CombineFIR::select(float v) {
    if (v == 0.f) {
        m_selected = -1;
        m_responseOn = true;
        return true;
    }
    const int r = responseFor(v);
    if (r == -3) return false;
    if (r == -2) m_responseOn = false;
    else {
        m_selected = r;
        m_responseOn = true;
    }
    return true;
}

void CombineFIR::setParameter(int index, float value) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (index == 0) {
        const int sel = m_selected;
        const bool on = m_responseOn;
        // Setting the same response again keeps the cached result, which saves a convolution.
        if (select(value) && (sel != m_selected || on != m_responseOn)) m_combinedMode = -1;
    } else if (index == 1) {
        const bool mode = value > 0.5f;
        if (mode != m_responseMode) m_combinedMode = -1;
        m_responseMode = mode;
    }
}

void CombineFIR::process(const ProcessParam& p) {
    // Not an audio effect: whatever sits behind it in a path hears its input unchanged.
    for (int c = 0; c < p.iChannels; ++c)
        if (p.ppIn && p.ppOut && p.ppIn[c] && p.ppOut[c] && p.ppIn[c] != p.ppOut[c])
            std::memmove(p.ppOut[c], p.ppIn[c], sizeof(float) * size_t(p.iSamples > 0 ? p.iSamples : 0));
}

// Checks the whole block before touching dst, so refused data leaves both the old samples and the
// cached result in place.
bool CombineFIR::takeSamples(const float* src, int count, std::vector<float>& dst) {
    if (!src || count < 1 || count > kMaxSamples) return false;
    // One non-finite sample would poison every filter made from the result.
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(src[i])) return false;
    dst.assign(src, src + count);
    m_combinedMode = -1;
    return true;
}

bool CombineFIR::setBinaryData(int id, void* src, int size) {
    if (id < 0 || id > 1 || !src || size <= 0 || size % int(sizeof(float)) != 0) return false;
    const int count = size / int(sizeof(float));
    // The copy is made before locking, which keeps the locked part short, and memcpy puts no
    // alignment demand on src.
    std::vector<float> tmp(static_cast<size_t>(count));
    std::memcpy(tmp.data(), src, size_t(size));
    std::lock_guard<std::mutex> g(m_mutex);
    return takeSamples(tmp.data(), count, id == 0 ? m_fir : m_response);
}

void CombineFIR::ensureCombined() {
    if (m_combinedMode != (m_responseMode ? 1 : 0)) combineLocked(m_responseMode);
}

int CombineFIR::getBinaryDataSize(int) {
    std::lock_guard<std::mutex> g(m_mutex);
    ensureCombined();
    return int(m_combined.size() * sizeof(float));
}

bool CombineFIR::getBinaryData(int, void* dst, int size) {
    if (!dst || size <= 0 || size % int(sizeof(float)) != 0) return false;
    std::lock_guard<std::mutex> g(m_mutex);
    ensureCombined();
    // A shorter request gets the leading samples; a longer one is refused, as m_combined has
    // nothing more to give.
    if (size_t(size) > m_combined.size() * sizeof(float)) return false;
    std::memcpy(dst, m_combined.data(), size_t(size));
    return true;
}

void CombineFIR::setFIRData(float selector, const float* samples, int count) {
    std::lock_guard<std::mutex> g(m_mutex);
    // A refused selector or sample block leaves its earlier value standing, and the combination is
    // then made from what is stored.
    select(selector);
    takeSamples(samples, count, m_fir);
    combineLocked(false);
}

void CombineFIR::setIRFIRData(const float* response, int responseCount, const float* fir, int firCount) {
    std::lock_guard<std::mutex> g(m_mutex);
    takeSamples(fir, firCount, m_fir);
    takeSamples(response, responseCount, m_response);
    combineLocked(true);
}

int CombineFIR::getCombinedFIRDataSize() {
    std::lock_guard<std::mutex> g(m_mutex);
    ensureCombined();
    return int(m_combined.size());
}

void CombineFIR::getCombinedFIRData(float* dst, int count) {
    if (!dst || count <= 0) return;
    std::lock_guard<std::mutex> g(m_mutex);
    ensureCombined();
    // Copies at most count samples; when m_combined is shorter, the rest of dst stays as it was.
    std::copy(m_combined.begin(), m_combined.begin() + std::min<size_t>(size_t(count), m_combined.size()), dst);
}

void CombineFIR::combineLocked(bool responseMode) {
    // Recorded before the work so that the early returns below also leave a result that counts as
    // current.
    m_combinedMode = responseMode ? 1 : 0;
    ++m_combinations;
    // Direct form: exact zeros after a short kernel; each combination starts from silence.
    FirConvolver engine;
    if (!responseMode) {
        // The output keeps the FIR's length and the tail is cut: 2048 samples through 471 taps
        // would ring for 2518, of which the first 2048 remain.
        m_combined.assign(m_fir.size(), 0.f);
        if (m_responseOn && m_selected >= 0) {
            const CabData::CabEntry& e = CabData::s_CabCombineDatabase_44[m_selected];
            engine.setLength(kBuiltInTaps, -1);
            engine.setTaps(e.response);
            engine.process(m_fir.data(), m_combined.data(), int(m_fir.size()));
        } else {
            m_combined = m_fir;
        }
        // Runs for an unaltered FIR too, so a late-peaking one comes back minimum phase even with
        // the response off. The two-response branch below skips this step.
        FIRDataCheck::checkAndConvert(m_combined.data(), int(m_combined.size()));
        return;
    }
    // The longer one is the signal; a missing response leaves the FIR as it is.
    if (m_response.empty()) {
        m_combined = m_fir;
        return;
    }
    // Convolution gives the same samples either way round, so the choice settles only length and
    // cost. A FIR of 2048 and a response of 4096 make 4096 samples with a 2048-tap kernel; on
    // equal lengths the FIR is the signal.
    const bool firIsSignal = m_fir.size() >= m_response.size();
    const std::vector<float>& signal = firIsSignal ? m_fir : m_response;
    const std::vector<float>& kernel = firIsSignal ? m_response : m_fir;
    m_combined.assign(signal.size(), 0.f);
    engine.setLength(int(kernel.size()), -1);
    engine.setTaps(kernel.data());
    engine.process(signal.data(), m_combined.data(), int(signal.size()));
}

OV_REGISTER_FX(CombineFIR);
