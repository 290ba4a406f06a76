/*
 * Renders audio offline through a freshly built engine and compares scene switches against renders
 * that hold the same scene throughout. A render checks its options, configures an engine, loads
 * the preset, runs silence through it and then feeds the input block by block, pausing at block
 * boundaries to change scene. The switch comparison repeats that once for each distinct scene, on
 * a new engine, and measures the same frames in both results. A seeded riff generator can supply
 * the input.
 */
#include "tools/render/Render.h"

#include "dsp/framework/AutoBuffer.h"
#include "sigpath/IRuvoSigPath.h"
#include "sigpath/manager/AudioProcessorManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>

namespace ovrender {

bool supportedRate(int rate) { return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates); }

ovtools::WavData synthesizeRiff(double seconds, int rate, double peakDb) {
    ovtools::WavData out;
    out.sampleRate = rate;
    const size_t n = size_t(std::max(0.0, seconds) * rate);
    out.channels.assign(1, std::vector<float>(n, 0.0f));
    // E2 A2 D3 G3 B3 E4 and back: each note a plucked string (a delay line with a damped
    // average in its loop, started from a burst of noise).
    static const double kNotes[] = {82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 246.94, 196.0};
    const size_t noteLength = size_t(0.25 * rate);
    uint32_t seed = 0x2545F491u;
    std::vector<float>& x = out.channels[0];
    for (size_t start = 0, k = 0; start < n; start += noteLength, ++k) {
        const double hz = kNotes[k % (sizeof(kNotes) / sizeof(kNotes[0]))];
        // The delay length in samples sets the pitch: at 48000 Hz, 82.41 Hz gives 582.45, rounded
        // to 582. The minimum of 2 keeps `next` distinct from `pos` in the loop below.
        const size_t period = std::max<size_t>(2, size_t(std::lround(rate / hz)));
        std::vector<float> line(period);
        for (auto& v : line) {
            // The 32-bit seed wraps on overflow and carries on from note to note, so the bursts
            // differ but repeat exactly in a later call. Its top 24 bits become a value from -1 up
            // to, but not including, 1.
            seed = seed * 1664525u + 1013904223u;
            v = float(double(seed >> 8) / double(1u << 24) * 2.0 - 1.0);
        }
        size_t pos = 0;
        // A note rings for two note lengths and is added to what is there, so its tail overlaps
        // the next one. At 48000 Hz notes start 12000 samples apart and last 24000, unless the
        // buffer ends first.
        for (size_t i = start; i < std::min(n, start + noteLength * 2); ++i) {
            const size_t next = (pos + 1) % period;
            const float y = line[pos];
            line[pos] = 0.996f * 0.5f * (line[pos] + line[next]);
            pos = next;
            x[i] += y;
        }
    }
    float peak = 0.0f;
    for (float v : x) peak = std::max(peak, std::fabs(v));
    // An empty riff has a peak of 0 and skips the scaling, which would divide by it. For -6 dB the
    // target peak is about 0.501.
    if (peak > 0.0f) {
        const float g = float(std::pow(10.0, peakDb / 20.0)) / peak;
        for (float& v : x) v *= g;
    }
    return out;
}

namespace {

// Runs n frames from `src` (null for silence) through the engine, appending to `dst` if given.
void run(ov::zema::AudioProcessorManagerImpl& engine, int block, int inputs, const ovtools::WavData* src,
         size_t frames, ovtools::WavData* dst, size_t from = 0) {
    AutoBuffer in[8], out[8];
    for (size_t done = 0; done < frames;) {
        const int m = int(std::min<size_t>(size_t(block), frames - done));
        for (int c = 0; c < 8; ++c) {
            // Resized only when the length changes, as at a short last block: 300 frames in blocks
            // of 128 run as 128, 128 and 44. Channels not in use stay empty.
            if (in[c].count != (c < inputs ? m : 0)) in[c].resizeTo(c < inputs ? m : 0);
            if (out[c].count != (c < 2 ? m : 0)) out[c].resizeTo(c < 2 ? m : 0);
        }
        for (int c = 0; c < inputs; ++c)
            for (int i = 0; i < m; ++i) in[c][i] = src ? src->channels[size_t(c)][from + done + size_t(i)] : 0.0f;
        ov::audioprocessor::ProcessParam p;
        p.channels = inputs;
        p.outputChannels = 2;
        p.in = in;
        p.out = out;
        engine.Process(&p);
        if (dst)
            for (int c = 0; c < 2; ++c) dst->channels[size_t(c)].insert(dst->channels[size_t(c)].end(), out[c].data, out[c].data + m);
        done += size_t(m);
    }
}

// The first block boundary at or after the switch's time.
size_t switchFrame(const Options& o, const Options::SceneSwitch& sw, size_t frames) {
    const size_t block = size_t(o.block);
    // Rounds up twice, to a sample and then to a block: 0.1 s at 48000 Hz is sample 4800, and with
    // blocks of 128 it lands at 4864. A time past the end is clamped to the frame count.
    const size_t at = size_t(std::ceil(std::max(0.0, sw.seconds) * o.rate));
    return std::min(frames, (at + block - 1) / block * block);
}

void switchScene(ov::zema::IRuvoSigPath& path, int slot) {
    if (!path.isSceneSlotExpanding()) path.ExpandSceneSlot();
    (void)path.LoadScene(slot);
}

struct Window {
    double peak = 0.0, rms = 0.0, step = 0.0;
};

Window window(const ovtools::WavData& d, size_t from, size_t n) {
    Window w;
    double sum = 0.0;
    size_t count = 0;
    for (const auto& ch : d.channels) {
        for (size_t i = from; i < std::min(ch.size(), from + n); ++i) {
            w.peak = std::max(w.peak, double(std::fabs(ch[i])));
            sum += double(ch[i]) * ch[i];
            ++count;
            // The step looks back one sample before the window, so a jump exactly at the switch is
            // counted.
            if (i > 0) w.step = std::max(w.step, double(std::fabs(ch[i] - ch[i - 1])));
        }
    }
    w.rms = count ? std::sqrt(sum / double(count)) : 0.0;
    return w;
}

} // namespace

bool renderSwitches(const Options& o, const ovtools::WavData& input, ovtools::WavData& output,
                    std::vector<SwitchReport>& reports, std::string& error) {
    reports.clear();
    if (!render(o, input, output, error)) return false;
    std::map<int, ovtools::WavData> held;
    for (const auto& sw : o.sceneSwitches) {
        // One held render serves every switch to its slot: slots 1, 2 and 1 need two.
        if (held.count(sw.slot)) continue;
        Options h = o;
        h.sceneSwitches.clear();
        h.heldScene = sw.slot;
        if (!render(h, input, held[sw.slot], error)) return false;
    }
    const size_t n = size_t(kSwitchWindow * o.rate);
    std::vector<size_t> at;
    for (const auto& sw : o.sceneSwitches) {
        at.push_back(switchFrame(o, sw, input.numFrames()));
    }
    for (size_t k = 0; k < at.size(); ++k) {
        const ovtools::WavData& ref = held[o.sceneSwitches[k].slot];
        SwitchReport r;
        r.seconds = o.sceneSwitches[k].seconds;
        r.slot = o.sceneSwitches[k].slot;
        r.frame = at[k];
        const Window a = window(output, at[k], n), b = window(ref, at[k], n);
        r.peak = a.peak, r.rms = a.rms, r.step = a.step;
        r.heldPeak = b.peak, r.heldRms = b.rms, r.heldStep = b.step;
        // Near the start the window shrinks to what precedes the switch; at frame 0 it is empty
        // and its values are 0.
        const Window before = window(output, at[k] > n ? at[k] - n : 0, std::min(n, at[k]));
        r.prePeak = before.peak, r.preStep = before.step;
        const size_t end = k + 1 < at.size() ? at[k + 1] : input.numFrames();
        // When the next switch comes within one window, the whole stretch since this switch is
        // measured instead of its tail. Two switches on the same frame leave the first an empty
        // stretch, with both settled values 0.
        const size_t start = end > at[k] + n ? end - n : at[k];
        double sum = 0.0;
        for (size_t c = 0; c < output.channels.size(); ++c)
            for (size_t i = start; i < end; ++i) {
                const double d = double(output.channels[c][i]) - ref.channels[c][i];
                sum += d * d;
            }
        r.settledDiff = end > start ? std::sqrt(sum / double((end - start) * output.channels.size())) : 0.0;
        r.settledRms = window(ref, start, end - start).rms;
        reports.push_back(r);
    }
    return true;
}

bool render(const Options& o, const ovtools::WavData& input, ovtools::WavData& output, std::string& error) {
    output = ovtools::WavData();
    if (!supportedRate(o.rate)) {
        error = "unsupported rate " + std::to_string(o.rate) + " (32000, 44100, 48000, 88200 or 96000)";
        return false;
    }
    if (o.block < 1 || o.block > 4096) {
        error = "block size must be 1 to 4096";
        return false;
    }
    const int inputs = input.numChannels();
    if (inputs < 1 || inputs > 2) {
        error = "the input must be mono or stereo";
        return false;
    }
    std::unique_ptr<ov::zema::AudioProcessorManagerImpl> engine;
    try {
        engine = std::make_unique<ov::zema::AudioProcessorManagerImpl>(float(o.rate));
    } catch (const std::exception& e) {
        error = std::string("the engine cannot be built: ") + e.what();
        return false;
    }
    ov::audioprocessor::SystemParam s = engine->systemParam();
    s.sampleRate = o.rate;
    s.inputChannels = inputs;
    s.outputChannels = 2;
    engine->setGlobalSystemParam(s);
    float bpm = 120.0f;
    auto* path = engine->ruvoSigPath();
    // A preset file loads as the plug-in loads one (with the output settings' bypass states).
    const bool loaded = o.noPreset || (path && (o.presetPath.empty() ? path->loadPresetFromString(o.presetText, bpm)
                                                                       : path->loadPreset(o.presetPath, bpm)));
    if (!path || !loaded) {
        error = "the preset does not load";
        return false;
    }
    engine->setBpm(bpm);
    // Loaded ahead of the pre-roll so that what the change sets off can play out in the discarded
    // silence.
    if (o.heldScene >= 0) switchScene(*path, o.heldScene);
    // The pre-roll always runs in blocks of 128: effects switch on with a fade whose start
    // depends on the block it falls in, so the state after it is the same for every --block.
    run(*engine, kPrerollBlock, inputs, nullptr, size_t(std::max(0.0, o.prerollSeconds) * o.rate), nullptr);
    ovtools::WavData out;
    out.sampleRate = o.rate;
    out.channels.assign(2, {});
    for (auto& c : out.channels) c.reserve(input.numFrames());
    size_t done = 0;
    for (const auto& sw : o.sceneSwitches) {
        const size_t at = switchFrame(o, sw, input.numFrames());
        // Several switches can share one boundary; the later ones then run no frames and just load
        // their scene. As `at` is a multiple of the block size, or the end of the input, splitting
        // here adds no short block in mid-stream.
        if (at > done) run(*engine, o.block, inputs, &input, at - done, &out, done);
        done = std::max(done, at);
        switchScene(*path, sw.slot);
    }
    run(*engine, o.block, inputs, &input, input.numFrames() - done, &out, done);
    output = std::move(out);
    return true;
}

} // namespace ovrender
