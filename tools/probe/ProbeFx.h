#pragma once
#include "dsp/framework/MultiChannelFx.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fxprobe {

// xorshift64*: the same run for the same seed on every machine.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    uint64_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 0x2545F4914F6CDD1Dull;
    }
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); } // [0, 1)
    size_t below(size_t n) { return size_t(unit() * double(n)) % n; }
};

struct FxSetup {
    std::string id;
    int rate = 48000;
    int block = 128;
    int channels = 2;
    std::vector<std::pair<int, float>> params; // index, value; applied before power-on
    double prerollSeconds = -1.0;               // < 0: long enough to pass the power fade
    // What the effect finds in the side buffer (keyed gates listen to it): silence, a copy of
    // the input, a signal of its own (`sideSignal`, one vector per channel, silent past its
    // end), or no buffer at all.
    enum class Side { Silent, Copy, Signal, None } side = Side::Silent;
    std::vector<std::vector<float>> sideSignal;
    float bpm = 0.f;                                  // > 0: set before power-on
    std::vector<std::pair<size_t, float>> bpmChanges; // at frame of the measured signal, in order
    // > 0: every `moveEvery` blocks of the measured signal one knob moves, in turn, to the next of
    // a few fixed points of its range (or its next switch value), while the audio runs.
    int moveEvery = 0;
    // > 0: the measured signal's blocks take sizes from 1 to `block` at random from this seed, as
    // a host that splits its blocks at automation points or loop ends hands them over.
    uint32_t varyBlocks = 0;
};

// Tells whether an id can be created; on false `error` says why (empty, unknown, not built).
bool checkFxId(const std::string& id, std::string& error);
// Wide text of the DSP library as UTF-8.
std::string toUtf8(const std::wstring& w);

// One effect, set up as the engine does: a holder made from the id, channels set, rate set,
// parameters applied, powered on, then a pre-roll of silence rendered and discarded so that the
// power fade is over before the measured signal starts.
class ProbeFx {
public:
    // Throws std::runtime_error with a readable message on failure.
    explicit ProbeFx(const FxSetup& setup);

    // Renders `in` (one vector per channel, `channels` of them) block by block. `spare`, when
    // given, receives the output buffers beyond the channel count (the routing effects' second
    // path), zeroed before each block so that an unwritten buffer stays silent.
    void render(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out,
                std::vector<std::vector<float>>* spare = nullptr);

    DSPLib::MultiChannelFx& fx() { return *m_fx; }
    size_t prerollSamples() const { return m_preroll; }
    // Whether the effect wrote into the side buffer during a render (it must only read it).
    bool sideWritten() const { return m_sideWritten; }

private:
    void renderBlock(int n);
    void fillSide(const std::vector<std::vector<float>>& in, size_t pos, size_t n);
    void moveKnob();

    FxSetup m_setup;
    std::unique_ptr<DSPLib::MultiChannelFx> m_fx;
    // Four of each: the routing effects read or write four path buffers whatever the channel
    // count; the spare inputs and the side-chain buffers stay silent.
    static constexpr int kBuffers = 4;
    std::vector<std::vector<float>> m_in, m_out, m_aux;
    float* m_inPtr[kBuffers] = {};
    float* m_outPtr[kBuffers] = {};
    float* m_auxPtr[kBuffers] = {};
    size_t m_preroll = 0;
    bool m_sideWritten = false;
    std::vector<std::vector<float>> m_auxCopy;
    std::vector<ParameterTypeAndValueList> m_ranges;
    size_t m_moves = 0;
    Rng m_vary; // the block sizes of varyBlocks
};

} // namespace fxprobe
