// ovrender: a WAV file (or a synthesized riff) through the whole engine with a preset document.
#include "app/Log.h"
#include "dsp/framework/MultiChannelFx.h"
#include "app/ProductHelper.h"
#include "sigpath/manager/standins/StandIns.h"
#include "tools/common/Signal.h"
#include "tools/common/WavFile.h"
#include "tools/render/Render.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "usage:\n"
    "  ovrender (--preset PRESET.json | --no-preset) (--in FILE.wav | --riff SECONDS) [--rate R] [--block N]\n"
    "           [--channels 1|2] [--preroll S] [--out FILE.wav] [--format f32|s24|s16|s32] [--verbose]\n"
    "           [--scene SLOT] [--scene-at SECONDS=SLOT ...]\n"
    "\n"
    "The input runs through the whole engine at the rate (default: the file's, or 48000 for the\n"
    "riff) in blocks of N samples (1 to 4096, default 128); the output is stereo. Rates: 32000\n"
    "44100 48000 88200 96000; a file at another rate is refused (no resampling). Levels are\n"
    "printed; --out writes the output. A pre-roll of silence (default 0.5 s, always in blocks of\n"
    "128) lets the effects' power fades settle, so the output does not depend on the block size.\n"
    "--scene holds scene SLOT (0 to 3) from the start; each --scene-at switches to SLOT between the\n"
    "two blocks at or after SECONDS, and is measured against the same input with SLOT held.\n"
    "Runs in OV_ROOT when it is set, else in a temporary root.\n"
    "Exit status: 0 ok, 1 bad usage, input or preset (no output file is written).\n";

// Returns the exit status, so a caller can report and leave in one `return fail(...)`. Messages go
// to stderr, apart from the levels on stdout.
int fail(const std::string& message) {
    std::fprintf(stderr, "ovrender: %s\n", message.c_str());
    return 1;
}

// Accepts the text only when strtod consumes all of it: "48k" stops at the k, an empty string
// converts nothing, and "inf" or "nan" parse but fail the finite test. `out` is overwritten even
// on failure.
bool number(const char* s, double& out) {
    char* end = nullptr;
    out = std::strtod(s, &end);
    return end && *end == '\0' && end != s && std::isfinite(out);
}

void printLevels(const char* what, const ovtools::WavData& d) {
    for (int c = 0; c < d.numChannels(); ++c) {
        const auto st = ovtools::measure(d.channels[size_t(c)].data(), d.numFrames());
        std::printf("%-4s ch%d  rms %s dBFS  peak %s dBFS  nan %zu  inf %zu\n", what, c,
                    ovtools::formatDb(ovtools::toDb(st.rms)).c_str(), ovtools::formatDb(ovtools::toDb(st.peak)).c_str(),
                    st.nans, st.infs);
    }
}

// A product root of our own when the caller gave none, removed at exit.
struct ScratchRoot {
    ScratchRoot() {
        // With OV_ROOT already set, `path` stays empty, which tells the destructor that there is
        // no directory of ours to delete.
        if (std::getenv("OV_ROOT")) return;
        // A writable array, since mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/ovrender_XXXXXX";
        if (char* d = mkdtemp(tmpl)) {
            path = d;
            setenv("OV_ROOT", d, 1);
        }
    }
    ~ScratchRoot() {
        if (path.empty()) return;
        // The error_code overload reports a failed removal without throwing, as an exception
        // leaving a destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

} // namespace

int main(int argc, char** argv) {
    if (!ov::standins::kEngineStandInsRegistered) return fail("the engine stand-ins are missing");
    std::string presetPath, inPath, outPath, formatName = "f32";
    // Negative riff seconds and a rate of 0 mean not given. These are doubles because number()
    // fills doubles; block and rate are checked for whole values after the loop.
    double riffSeconds = -1.0, rate = 0.0, block = 128.0, channels = 2.0, preroll = ovrender::kDefaultPreroll;
    bool verbose = false, noPreset = false;
    double heldScene = -1.0;
    std::vector<ovrender::Options::SceneSwitch> switches;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves `i` past it, so the loop does not read a value as an
        // option.
        auto value = [&](const char*& v) {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (a == "--verbose") { verbose = true; continue; }
        if (a == "--no-preset") { noPreset = true; continue; }
        if (a == "--help" || a == "-h") { std::fputs(kUsage, stdout); return 0; }
        // The options above take no value and have already left this pass. From here on a value is
        // required, so an unknown option in last place is reported as missing its value.
        if (!value(v)) return fail("missing value for " + a + "\n" + kUsage);
        if (a == "--preset") presetPath = v;
        else if (a == "--in") inPath = v;
        else if (a == "--out") outPath = v;
        else if (a == "--format") formatName = v;
        else if (a == "--riff") { if (!number(v, riffSeconds) || riffSeconds <= 0 || riffSeconds > 600) return fail("--riff takes seconds (0 to 600)"); }
        else if (a == "--rate") { if (!number(v, rate)) return fail("--rate takes a number"); }
        else if (a == "--block") { if (!number(v, block)) return fail("--block takes a number"); }
        else if (a == "--channels") { if (!number(v, channels) || (channels != 1 && channels != 2)) return fail("--channels takes 1 or 2"); }
        else if (a == "--preroll") { if (!number(v, preroll) || preroll < 0 || preroll > 60) return fail("--preroll takes seconds (0 to 60)"); }
        else if (a == "--scene") { if (!number(v, heldScene) || (heldScene != 0 && heldScene != 1 && heldScene != 2 && heldScene != 3)) return fail("--scene takes a slot, 0 to 3"); }
        else if (a == "--scene-at") {
            const std::string t = v;
            // Splits at the first equals sign: "0.5=2" gives 0.5 s and slot 2, while "1=2=3" is
            // refused because "2=3" is not a number.
            const size_t eq = t.find('=');
            double seconds = 0.0, slot = 0.0;
            if (eq == std::string::npos || !number(t.substr(0, eq).c_str(), seconds) || seconds < 0 ||
                !number(t.substr(eq + 1).c_str(), slot) || (slot != 0 && slot != 1 && slot != 2 && slot != 3))
                return fail("--scene-at takes SECONDS=SLOT (a slot 0 to 3)");
            // Equal times pass. Order matters because the renderer walks the switches in sequence
            // and measures each one up to where the next lands.
            if (!switches.empty() && seconds < switches.back().seconds) return fail("--scene-at times must not go back");
            switches.push_back({seconds, int(slot)});
        }
        else return fail("unknown option " + a + "\n" + kUsage);
    }
    if (!verbose) gDebugOutputManager.mask = 0;
    // Equality here means both or neither were given: no path and no flag compares true with true,
    // a path plus the flag false with false. The input test below works the same way.
    if (presetPath.empty() == !noPreset) return fail("give one of --preset PRESET.json or --no-preset");
    if (inPath.empty() == (riffSeconds < 0)) return fail("give one input: --in FILE.wav or --riff SECONDS");
    ovtools::WavFormat format;
    if (!ovtools::parseWavFormatName(formatName, format)) return fail("unknown format \"" + formatName + "\"");
    // The floor comparison refuses 128.5 rather than letting the later conversion to int cut it to
    // 128.
    if (block != std::floor(block) || block < 1 || block > 4096) return fail("--block takes 1 to 4096");
    if (rate != 0 && (rate != std::floor(rate) || !ovrender::supportedRate(int(rate))))
        return fail("unsupported rate " + std::to_string(long(rate)));

    ovtools::WavData input;
    if (!inPath.empty()) {
        std::string error;
        if (!ovtools::readWav(inPath, input, error)) return fail(inPath + ": " + error);
        if (!ovrender::supportedRate(input.sampleRate))
            return fail(inPath + ": unsupported rate " + std::to_string(input.sampleRate));
        if (rate != 0 && int(rate) != input.sampleRate)
            return fail(inPath + ": the file is at " + std::to_string(input.sampleRate) + " Hz, not " +
                        std::to_string(int(rate)) + " (no resampling)");
        // A file sets the rate itself, and --rate can only confirm it. --channels has no effect on
        // a file; it shapes the riff alone.
        rate = input.sampleRate;
    } else {
        if (rate == 0) rate = 48000;
        input = ovrender::synthesizeRiff(riffSeconds, int(rate));
        // The mono riff is copied into a second, identical channel unless --channels 1 was given.
        if (channels == 2) input.channels.push_back(input.channels[0]);
    }

    ovrender::Options options;
    options.noPreset = noPreset;
    // The text is read although render() loads from the path when there is one; here it makes an
    // unreadable file fail with its own message before an engine is built.
    if (!noPreset && !ProductHelper::readFileAsData(presetPath, options.presetText))
        return fail(presetPath + ": cannot be read");
    if (!noPreset) options.presetPath = presetPath;
    options.rate = int(rate);
    options.block = int(block);
    options.prerollSeconds = preroll;
    options.heldScene = int(heldScene);
    options.sceneSwitches = switches;
    if (noPreset && (heldScene >= 0 || !switches.empty())) return fail("scenes need a preset");

    // Declared before the render so that OV_ROOT is set when the engine is built, and destroyed
    // when main returns, on the failure paths below as well.
    ScratchRoot root;
    ovtools::WavData output;
    std::string error;
    std::vector<ovrender::SwitchReport> reports;
    // Without switches one render is enough, and `reports` stays empty so the loop below prints
    // nothing.
    const bool ok = switches.empty() ? ovrender::render(options, input, output, error)
                                     : ovrender::renderSwitches(options, input, output, reports, error);
    if (!ok) return fail((noPreset ? "the engine" : presetPath) + ": " + error);

    std::printf("rate %d Hz  block %d  frames %zu  channels in %d\n", options.rate, options.block, output.numFrames(),
                input.numChannels());
    printLevels("in", input);
    printLevels("out", output);
    auto db = [](double v) { return ovtools::formatDb(ovtools::toDb(v)); };
    // The time shown is where the switch landed, not the one asked for: 0.1 s at 48000 Hz in
    // blocks of 128 prints as 0.101 s, frame 4864.
    for (const auto& r : reports)
        std::printf("scene %d at %.3f s (frame %zu): 50 ms peak %s (held %s) rms %s (held %s) dBFS  step %s (held %s)"
                    "  before: peak %s step %s  settled diff %s (held rms %s)\n",
                    r.slot, double(r.frame) / options.rate, r.frame, db(r.peak).c_str(), db(r.heldPeak).c_str(),
                    db(r.rms).c_str(), db(r.heldRms).c_str(), db(r.step).c_str(), db(r.heldStep).c_str(),
                    db(r.prePeak).c_str(), db(r.preStep).c_str(), db(r.settledDiff).c_str(), db(r.settledRms).c_str());
    // A trip is only a warning: the output file is still written and the exit status is
    // unaffected.
    if (const auto guard = DSPLib::takeGuardReport(); guard.trips)
        std::fprintf(stderr, "ovrender: non-finite output: %u effect block(s) muted and reset, the last in %s\n",
                     guard.trips, guard.lastId.c_str());
    if (!outPath.empty()) {
        if (!ovtools::writeWav(outPath, output, format, error)) return fail(outPath + ": " + error);
        std::printf("wrote %s\n", outPath.c_str());
    }
    return 0;
}
