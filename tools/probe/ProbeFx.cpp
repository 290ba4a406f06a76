/*
 * Runs one effect offline over a whole signal, block by block. The constructor checks the setup,
 * builds the holder, sizes the buffers and renders the pre-roll; render() then cuts the signal
 * into blocks, moves knobs and tempo between them, fills the input and side buffers and calls
 * renderBlock(). Effect state carries over from one render() call to the next, so a long signal
 * can be streamed in pieces, but block counting and tempo-change frames start again at zero with
 * each call. The sample rate is a process-wide value that each construction overwrites.
 */
#include "ProbeFx.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/LibCommon.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace fxprobe {

bool checkFxId(const std::string& id, std::string& error) {
    if (id.empty()) {
        error = "an effect id is required (--id ID); 'fxprobe list' shows them";
        return false;
    }
    // Availability is asked first, so an id that is known but cannot be created gets its own
    // message; on success `error` stays untouched.
    if (DSPLib::IsFxAvailable(id)) return true;
    if (DSPLib::IsKnownFxId(id))
        error = "effect id \"" + id + "\" (class " + DSPLib::ClassOfFx(id) + ") is not built yet";
    else
        error = "unknown effect id \"" + id + "\" (ids are case-sensitive; 'fxprobe list' shows them)";
    return false;
}

// Surrogate values and values past U+10FFFF become U+FFFD. Example: U+20AC takes the three-byte
// branch and gives E2 82 AC.
std::string toUtf8(const std::wstring& w) {
    std::string s;
    for (wchar_t wc : w) {
        auto c = uint32_t(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            s += char(c);
        } else if (c < 0x800) {
            s += char(0xC0 | (c >> 6));
            s += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += char(0xE0 | (c >> 12));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        } else {
            s += char(0xF0 | (c >> 18));
            s += char(0x80 | ((c >> 12) & 0x3F));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        }
    }
    return s;
}

ProbeFx::ProbeFx(const FxSetup& setup) : m_setup(setup), m_vary(setup.varyBlocks) {
    std::string error;
    if (!checkFxId(setup.id, error)) throw std::runtime_error(error);
    if (setup.channels < 1 || setup.channels > 2) throw std::runtime_error("channels must be 1 or 2");
    if (setup.block < 1 || setup.block > DSPLib::kMaxBlockSize)
        throw std::runtime_error("block size must be 1 to " + std::to_string(DSPLib::kMaxBlockSize));

    // Effects read the process-wide rate when they are built, so set it first, then tell the
    // holder as the engine's rate change does.
    LibCommon::sampleRate = float(setup.rate);
    m_fx = std::make_unique<DSPLib::MultiChannelFx>(setup.id);
    m_fx->setChannels(setup.channels);
    m_fx->setSampleRate(float(setup.rate));
    const int np = m_fx->getNumParameters();
    for (const auto& [index, value] : setup.params) {
        // The parameter count is known only once the holder exists, so indices are checked here
        // and not with the other setup values.
        if (index < 0 || index >= np)
            throw std::runtime_error("parameter index " + std::to_string(index) + " out of range (the effect has " +
                                     std::to_string(np) + ")");
        m_fx->setParameter(index, value);
    }
    if (setup.bpm > 0.f) m_fx->setBpm(setup.bpm);
    // Stored in parameter order, so an index into m_ranges is also the parameter index. Without
    // moveEvery the list stays empty and moveKnob() does nothing.
    for (int i = 0; setup.moveEvery > 0 && i < np; ++i) m_ranges.push_back(m_fx->getParameterTypeAndValueList(i));
    m_fx->powerOn(true);

    m_in.assign(kBuffers, std::vector<float>(size_t(setup.block)));
    m_out.assign(kBuffers, std::vector<float>(size_t(setup.block)));
    m_aux.assign(kBuffers, std::vector<float>(size_t(setup.block)));
    // These pointers are taken once and handed over for each block, so the sample vectors must
    // keep their storage from here on.
    for (int c = 0; c < kBuffers; ++c) {
        m_inPtr[c] = m_in[size_t(c)].data();
        m_outPtr[c] = m_out[size_t(c)].data();
        m_auxPtr[c] = m_aux[size_t(c)].data();
    }

    // The switch falls after L-1 samples and the fade-in takes L more from the next block
    // (L = 3 ms); 50 ms of silence clears both with room to spare at any block size.
    const size_t fade = size_t(std::floor(setup.rate * 0.003));
    // At 48000 Hz with blocks of 128, 50 ms is 2400 samples and the fade rule gives 2 * 144 + 2 *
    // 128 = 544; the larger, 2400, is then rounded up to 19 whole blocks, 2432 samples. A setting
    // of 0 skips the pre-roll.
    size_t pre = setup.prerollSeconds >= 0 ? size_t(std::llround(setup.prerollSeconds * setup.rate))
                                           : std::max(size_t(setup.rate / 20), 2 * fade + 2 * size_t(setup.block));
    const size_t b = size_t(setup.block);
    pre = (pre + b - 1) / b * b;
    m_preroll = pre;
    for (size_t done = 0; done < pre; done += b) {
        for (auto& ch : m_in) std::fill(ch.begin(), ch.end(), 0.f);
        renderBlock(setup.block);
    }
}

void ProbeFx::renderBlock(int n) {
    IFxCommon::ProcessParam p;
    p.iChannels = m_setup.channels;
    p.iSamples = n;
    p.ppIn = m_inPtr;
    p.ppOut = m_outPtr;
    p.ppAux = m_setup.side == FxSetup::Side::None ? nullptr : m_auxPtr;
    m_fx->process(p);
}

void ProbeFx::fillSide(const std::vector<std::vector<float>>& in, size_t pos, size_t n) {
    for (auto& a : m_aux) std::fill(a.begin(), a.end(), 0.f);
    const auto* src = m_setup.side == FxSetup::Side::Copy     ? &in
                      : m_setup.side == FxSetup::Side::Signal ? &m_setup.sideSignal
                                                              : nullptr;
    if (!src || src->empty()) return;
    // A side signal with fewer channels repeats its last one. Example: with 1000 frames, a block
    // of 128 at frame 896 copies 104 samples and the rest stays silent.
    for (size_t c = 0; c < size_t(m_setup.channels); ++c) {
        const auto& ch = (*src)[std::min(c, src->size() - 1)];
        if (pos >= ch.size()) continue;
        std::memcpy(m_aux[c].data(), ch.data() + pos, std::min(n, ch.size() - pos) * sizeof(float));
    }
}

void ProbeFx::moveKnob() {
    if (m_ranges.empty()) return;
    // Knob after knob, each visiting its points in turn: both ends of a step, small and large.
    static constexpr float kPoints[] = {0.2f, 0.8f, 0.5f, 0.35f, 0.95f, 0.05f};
    // With 3 knobs, move 7 gives knob 1 in round 2, which is point 0.5 of a continuous range.
    // Switches start from their second value.
    const size_t k = m_moves % m_ranges.size(), round = m_moves / m_ranges.size();
    ++m_moves;
    const auto& r = m_ranges[k];
    float value;
    if (r.type == 1 && !r.values.empty()) {
        value = r.values[(round + 1) % r.values.size()];
    } else {
        const float lo = r.values.size() >= 2 ? r.values[0] : 0.f, hi = r.values.size() >= 2 ? r.values[1] : 1.f;
        value = lo + kPoints[round % std::size(kPoints)] * (hi - lo);
    }
    m_fx->setParameter(int(k), value);
}

void ProbeFx::render(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out,
                     std::vector<std::vector<float>>* spare) {
    const size_t channels = size_t(m_setup.channels);
    const size_t frames = in.empty() ? 0 : in[0].size();
    out.assign(channels, std::vector<float>(frames));
    if (spare) spare->assign(kBuffers - channels, std::vector<float>(frames));
    const size_t b = size_t(m_setup.block);
    size_t nextBpm = 0, blocks = 0;
    for (size_t pos = 0; pos < frames; ++blocks) {
        if (m_setup.moveEvery > 0 && blocks % size_t(m_setup.moveEvery) == 0) moveKnob();
        // A tempo change falls on its frame: the block before it ends there.
        while (nextBpm < m_setup.bpmChanges.size() && m_setup.bpmChanges[nextBpm].first <= pos)
            m_fx->setBpm(m_setup.bpmChanges[nextBpm++].second);
        // The loop above has used up the changes at or before `pos`, so the cut below leaves at
        // least one sample. Example: a change at frame 200 shortens the block at 128 to 72
        // samples. This needs bpmChanges sorted by frame.
        size_t n = std::min(b, frames - pos);
        if (m_setup.varyBlocks) n = std::min(n, 1 + m_vary.below(b));
        if (nextBpm < m_setup.bpmChanges.size()) n = std::min(n, m_setup.bpmChanges[nextBpm].first - pos);
        // The effect may scale its input buffers during a fade, so it gets a copy.
        for (size_t c = 0; c < channels; ++c)
            std::memcpy(m_in[c].data(), in[std::min(c, in.size() - 1)].data() + pos, n * sizeof(float));
        for (size_t c = channels; c < kBuffers; ++c) std::fill(m_in[c].begin(), m_in[c].end(), 0.f);
        fillSide(in, pos, n);
        m_auxCopy = m_aux; // sized at construction: no allocation after the first block
        for (size_t c = channels; c < kBuffers; ++c) std::fill(m_out[c].begin(), m_out[c].end(), 0.f);
        renderBlock(int(n));
        // Sticky: once a block has altered the side buffer, the flag stays set for later render()
        // calls.
        m_sideWritten = m_sideWritten || (m_setup.side != FxSetup::Side::None && m_aux != m_auxCopy);
        for (size_t c = 0; c < channels; ++c) std::memcpy(out[c].data() + pos, m_out[c].data(), n * sizeof(float));
        if (spare)
            for (size_t c = channels; c < kBuffers; ++c)
                std::memcpy((*spare)[c - channels].data() + pos, m_out[c].data(), n * sizeof(float));
        pos += n;
    }
}

} // namespace fxprobe
