// fxprobe: list effect ids, describe an effect's parameters, render a signal through an effect
// and measure what comes out.
#include "ProbeFx.h"
#include "dsp/framework/MultiChannelFx.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/LibCommon.h"
#include "tools/common/Signal.h"
#include "tools/common/WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace fxprobe;
using ovtools::formatDb;
using ovtools::toDb;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;    // bad usage, unknown id, unreadable file
constexpr int kExitNonFinite = 3; // the effect produced NaN or Inf
// wiggle returns this too, but reports NaN or Inf through kExitNonFinite first. soak lists NaN and
// Inf among its flags and returns this one for them.
constexpr int kExitSoak = 4;      // soak: the last minute strays from the first past a limit

// Repeats defaults and limits that the commands hold as literals of their own, such as the 1.5 dB
// of wiggle's recovery check, so a change to one needs the same change here.
const char* kUsage =
    "usage:\n"
    "  fxprobe list [--available | --missing]\n"
    "  fxprobe info --id ID [--text I=V ...]\n"
    "  fxprobe render --id ID [--rate R] [--block N] [--channels 1|2] [--set I=V ...]\n"
    "                 [--sine HZ | --impulse | --noise | --in FILE.wav] [--level DBFS] [--seconds S]\n"
    "                 [--preroll S] [--out FILE.wav] [--format f32|s24|s16|s32]\n"
    "                 [--print levels|response|latency|params|all[,...]] [--freqs F1,F2,...]\n"
    "                 [--realtime ID:BYTES[@CHANNEL][,...]] [--side silent|copy|none|FILE.wav]\n"
    "                 [--bpm B] [--bpm-at SECONDS=B ...] [--move BLOCKS] [--vary-blocks SEED]\n"
    "  fxprobe soak --id ID [--minutes M] [--rate R] [--block N] [--set I=V ...]\n"
    "  fxprobe wiggle --id ID [--seconds S] [--seed K] [--rate R] [--block N] [--channels 1|2]\n"
    "                 [--set I=V ...]\n"
    "                 [--only I,J,...] [--log FILE] [--replay FILE] [--margin DB]\n"
    "\n"
    "render: the effect runs in a multi-channel holder as in the engine (channels set, rate set,\n"
    "parameters set, powered on); a pre-roll of silence (default 50 ms, at least the power fade)\n"
    "is rendered and discarded first. --level is the peak of a sine or impulse and the rms of noise\n"
    "(dBFS, default -20); with --in it scales the file to that peak. --set takes a parameter index\n"
    "or name. --print response uses the impulse response with --impulse, otherwise a stepped sine\n"
    "at --level through a fresh effect per frequency. --print params shows each set parameter's\n"
    "stored value and text; --realtime reads one channel's realtime data by id and byte count after\n"
    "the render (channel 0 unless @CHANNEL; as floats when the count is a multiple of 4). info --text shows the text of a value without\n"
    "setting it. --side fills the side buffer keyed effects listen to (default silent); --bpm sets\n"
    "the tempo before power-on, --bpm-at changes it at a time into the measured signal. --move moves\n"
    "one knob every BLOCKS blocks while the signal plays, knob after knob, to fixed points of its range.\n"
    "--vary-blocks gives the measured signal blocks of 1 to --block samples at random (from SEED), as a\n"
    "host splitting its blocks does.\n"
    "Rates: 32000 44100 48000 88200 96000.\n"
    "soak: streams noise at -20 dBFS rms for M minutes (default 30) and compares the last minute\n"
    "with the first (after 10 s) per 1 s window: rms, 10 ms rms spread, zero crossings, peak.\n"
    "wiggle: noise whose level jumps every half second while, every 20 ms on average, a knob jumps\n"
    "or glides to a random point of its range (a third of the time an end), and the tempo changes\n"
    "now and then,\n"
    "for S seconds (default 60) at 120 bpm to start with; then every knob and the tempo go back and\n"
    "20 s of noise at -20 dBFS must sound\n"
    "as a fresh effect's does (rms of the last 5 s within 1.5 dB). Flags NaN, Inf, denormals, guard\n"
    "trips, and peaks over +30 dBFS and 40 dB (--margin) louder than the same knobs held still, with the\n"
    "knobs and moves before them, and of a fault that stays held\n"
    "still the knobs it needs. --seed repeats a run; --only moves just the knobs given; --log writes\n"
    "the run's events (frame, kind 0 jump 1 glide 2 level 3 tempo, knob, value, glide blocks) and\n"
    "--replay plays such a file instead of the seed's.\n"
    "Exit status: 0 ok, 1 error, 3 the output held NaN or Inf, 4 soak or wiggle limit passed.\n";

// An option stored in `opts` keeps its last value when given twice. --set, --text and --bpm-at may
// be repeated and keep their values in command-line order.
struct Args {
    std::string cmd;
    std::map<std::string, std::string> opts;
    std::vector<std::string> sets;
    std::vector<std::string> texts;
    std::vector<std::string> bpmAt;
    std::set<std::string> flags;
};

// Returns false in every case, so a bool function can return it directly and a command can write
// `return fail(...), kExitError`, where the comma drops the false and passes on the exit status.
bool fail(const std::string& msg) {
    std::fprintf(stderr, "fxprobe: %s\n", msg.c_str());
    return false;
}

bool parseArgs(int argc, char** argv, Args& a) {
    // One table serves all the commands: an option listed here but not read by the chosen command
    // is accepted and has no effect. A new option has to be added here before a command can find
    // it in `opts`.
    static const std::set<std::string> withValue = {"id", "rate", "block", "channels", "set", "sine", "in",
                                                    "level", "seconds", "out", "format", "print", "freqs",
                                                    "preroll", "text", "realtime", "side", "bpm", "bpm-at", "move", "vary-blocks", "minutes", "seed", "only", "log", "replay", "margin"};
    static const std::set<std::string> flags = {"available", "missing", "impulse", "noise", "help"};
    if (argc < 2) return fail("no command given\n" + std::string(kUsage));
    // The command is taken without a look at its form, so `fxprobe --help` arrives as the command
    // "--help", which main() recognises.
    a.cmd = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) return fail("unexpected argument \"" + arg + "\"");
        std::string key = arg.substr(2), value;
        bool hasValue = false;
        // Only the first '=' splits. "--set=3=0.5" gives key "set" and value "3=0.5", the same as
        // "--set 3=0.5".
        if (auto eq = key.find('='); eq != std::string::npos) {
            value = key.substr(eq + 1);
            key = key.substr(0, eq);
            hasValue = true;
        }
        if (flags.count(key)) {
            if (hasValue) return fail("--" + key + " takes no value");
            a.flags.insert(key);
            continue;
        }
        if (!withValue.count(key)) return fail("unknown option --" + key);
        if (!hasValue) {
            if (i + 1 >= argc) return fail("--" + key + " needs a value");
            // The next argument is taken whatever it begins with, which is what lets "--level -20"
            // through.
            value = argv[++i];
        }
        if (key == "set") a.sets.push_back(value);
        else if (key == "text") a.texts.push_back(value);
        else if (key == "bpm-at") a.bpmAt.push_back(value);
        else a.opts[key] = value;
    }
    return true;
}

// Accepts the text only when strtod uses all of it: "20x" and the empty string fail, and so do
// "inf", "nan" and numbers too large for a double. `v` is overwritten even on failure.
bool parseDouble(const std::string& s, double& v, const char* what) {
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0' || !std::isfinite(v)) return fail(std::string("invalid ") + what + " \"" + s + "\"");
    return true;
}

// Decimal whole numbers only, so "1.5" fails at the point. A number too large for long comes back
// clamped by strtol and still passes, which leaves range checks to the callers.
bool parseInt(const std::string& s, long& v, const char* what) {
    char* end = nullptr;
    v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0') return fail(std::string("invalid ") + what + " \"" + s + "\"");
    return true;
}

// "INDEX=VALUE" or "NAME=VALUE" against the effect's parameters.
bool parseIndexValue(const std::string& s, IFxCommon& fx, int& index, float& value, std::string& error) {
    // Reports through `error` and leaves the printing to the caller, which can put the option's
    // name in front. `index` and `value` are written only on success.
    const auto eq = s.find('=');
    if (eq == std::string::npos) return error = "wants INDEX=VALUE or NAME=VALUE, got \"" + s + "\"", false;
    const std::string key = s.substr(0, eq);
    double v;
    if (!parseDouble(s.substr(eq + 1), v, "parameter value")) return error = "bad value in \"" + s + "\"", false;
    const int np = fx.getNumParameters();
    char* end = nullptr;
    long i = std::strtol(key.c_str(), &end, 10);
    // A key that is a number throughout counts as an index, even if a parameter carries that name.
    // Any other key is compared with each parameter name, case included; when names repeat, the
    // last match wins because the loop does not stop early.
    if (key.empty() || *end != '\0') {
        i = -1;
        for (int k = 0; k < np; ++k)
            if (fxprobe::toUtf8(fx.getParameterName(k)) == key) i = k;
        if (i < 0) return error = "no parameter named \"" + key + "\" ('fxprobe info' lists them)", false;
    }
    if (i < 0 || i >= np)
        return error = "parameter index " + key + " out of range (the effect has " + std::to_string(np) + ")", false;
    index = int(i);
    value = float(v);
    return true;
}

std::vector<std::string> splitComma(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string item;
    // Empty items are dropped: "a,,b" gives two items and an empty string gives an empty list, so
    // callers that need at least one item must test for it.
    while (std::getline(ss, item, ','))
        if (!item.empty()) out.push_back(item);
    return out;
}

std::string describeValues(const ParameterTypeAndValueList& v) {
    std::ostringstream os;
    // Type 1 means a switch, with `values` listing its positions. For other types the first two
    // values are the bounds of the range, when there are that many.
    if (v.type == 1) {
        os << "switch {";
        for (size_t i = 0; i < v.values.size(); ++i) os << (i ? ", " : "") << v.values[i];
        os << "}";
    } else if (v.values.size() >= 2) {
        os << "continuous " << v.values[0] << ".." << v.values[1];
    } else {
        os << "continuous";
    }
    return os.str();
}

// ---- list -------------------------------------------------------------------------------------

int cmdList(const Args& a) {
    const bool onlyAvail = a.flags.count("available") != 0;
    const bool onlyMissing = a.flags.count("missing") != 0;
    if (onlyAvail && onlyMissing) return fail("--available and --missing exclude each other"), kExitError;
    const auto all = DSPLib::GetAllFxIds();
    size_t avail = 0;
    for (const auto& id : all) {
        const bool ok = DSPLib::IsFxAvailable(id);
        // Counted before the filter below, so the closing totals cover all ids even when only some
        // are listed.
        avail += ok;
        if ((onlyAvail && !ok) || (onlyMissing && ok)) continue;
        std::printf("%-32s %-9s %s\n", id.c_str(), ok ? "available" : "missing", DSPLib::ClassOfFx(id).c_str());
    }
    std::printf("%zu ids: %zu available, %zu missing\n", all.size(), avail, all.size() - avail);
    return kExitOk;
}

// ---- info -------------------------------------------------------------------------------------

int cmdInfo(const Args& a) {
    const auto it = a.opts.find("id");
    if (it == a.opts.end()) return fail("info needs --id ID"), kExitError;
    std::string error;
    if (!checkFxId(it->second, error)) return fail(error), kExitError;
    FxSetup setup;
    setup.id = it->second;
    // Nothing is rendered here, so the pre-roll would only cost time. No parameters are set
    // either, which is why the values read below can be printed as defaults.
    setup.prerollSeconds = 0.0;
    ProbeFx probe(setup);
    auto& fx = probe.fx();
    const int np = fx.getNumParameters();
    std::printf("effect %s: class %s, mode %d, %d instance(s) for 2 channels, %d parameter(s)\n", setup.id.c_str(),
                DSPLib::ClassOfFx(setup.id).c_str(), fx.mode(), fx.numInstances(), np);
    if (np > 0) std::printf("%5s  %-24s %-32s %10s  %s\n", "index", "name", "type", "default", "text");
    for (int i = 0; i < np; ++i) {
        std::printf("%5d  %-24s %-32s %10.4f  %s\n", i, toUtf8(fx.getParameterName(i)).c_str(),
                    describeValues(fx.getParameterTypeAndValueList(i)).c_str(), double(fx.getParameter(i)),
                    toUtf8(fx.getParameterText(i)).c_str());
    }
    // The text a value would show, asked of the effect without setting it.
    for (const auto& t : a.texts) {
        int index;
        float value;
        if (!parseIndexValue(t, fx, index, value, error)) return fail(error), kExitError;
        std::printf("text of %d at %g: %s\n", index, double(value), toUtf8(fx.getParameterText(index, value)).c_str());
    }
    return kExitOk;
}

// ---- render -----------------------------------------------------------------------------------

struct Signal {
    // These starting values are the signal that render uses when no input option is given: a 1000
    // Hz sine at -20 dBFS.
    enum Kind { Sine, Impulse, Noise, File } kind = Sine;
    double freq = 1000.0;
    double levelDb = -20.0;
    std::string describe() const {
        char buf[128];
        switch (kind) {
        case Sine: std::snprintf(buf, sizeof buf, "sine %g Hz, peak %.2f dBFS", freq, levelDb); break;
        case Impulse: std::snprintf(buf, sizeof buf, "impulse at sample 0, height %.2f dBFS", levelDb); break;
        case Noise: std::snprintf(buf, sizeof buf, "white noise, rms %.2f dBFS", levelDb); break;
        case File: std::snprintf(buf, sizeof buf, "file"); break;
        }
        return buf;
    }
};

// `counts` is true just for whole output channels; input and last-quarter rows leave the NaN, Inf
// and denormal counts out.
void printStats(const char* label, int ch, const ovtools::ChannelStats& s, bool counts) {
    std::printf("  %-4s ch%d  rms %8s dBFS  peak %8s dBFS", label, ch, formatDb(toDb(s.rms)).c_str(),
                formatDb(toDb(s.peak)).c_str());
    if (counts) std::printf("  nan %zu  inf %zu  denormal %zu", s.nans, s.infs, s.subnormals);
    std::printf("\n");
}

// Gives `channels` vectors of equal length, as ProbeFx::render() needs. Sine and impulse are the
// same on both channels, while noise gets a seed per channel (12345 and 20264) so that the two
// differ. A File signal comes back silent, as cmdRender loads files itself.
std::vector<std::vector<float>> makeInput(const Signal& sig, size_t frames, int channels, int rate) {
    std::vector<std::vector<float>> in(static_cast<size_t>(channels), std::vector<float>(frames));
    const double amp = ovtools::fromDb(sig.levelDb);
    for (int c = 0; c < channels; ++c) {
        float* x = in[size_t(c)].data();
        switch (sig.kind) {
        case Signal::Sine: ovtools::makeSine(x, frames, sig.freq, rate, amp); break;
        case Signal::Impulse: ovtools::makeImpulse(x, frames, amp); break;
        case Signal::Noise: ovtools::makeNoise(x, frames, amp, 12345u + uint32_t(c) * 7919u); break;
        case Signal::File: break;
        }
    }
    return in;
}

// --id, --rate and --block, as render and soak take them; false after saying what is wrong.
bool readSetup(const Args& a, FxSetup& setup, bool& rateGiven) {
    // A missing --id leaves the id empty, and checkFxId() then supplies the message that asks for
    // one.
    if (auto it = a.opts.find("id"); it != a.opts.end()) setup.id = it->second;
    std::string error;
    if (!checkFxId(setup.id, error)) return fail(error), false;
    long v = 0;
    // Lets render tell a rate the user asked for from the default: a file at another rate is
    // refused in the first case and sets the rate in the second.
    rateGiven = false;
    if (auto it = a.opts.find("rate"); it != a.opts.end()) {
        if (!parseInt(it->second, v, "rate")) return false;
        const bool supported = std::any_of(std::begin(DSPLib::kSupportedRates), std::end(DSPLib::kSupportedRates),
                                           [&](float r) { return long(r) == v; });
        if (!supported) return fail("unsupported rate " + it->second + " (32000 44100 48000 88200 96000)"), false;
        setup.rate = int(v);
        rateGiven = true;
    }
    if (auto it = a.opts.find("block"); it != a.opts.end()) {
        if (!parseInt(it->second, v, "block size")) return false;
        if (v < 1 || v > DSPLib::kMaxBlockSize) return fail("block size must be 1 to 4096"), false;
        setup.block = int(v);
    }
    return true;
}

// --channels 1|2; false after saying what is wrong.
bool readChannels(const Args& a, FxSetup& setup) {
    long v = 0;
    if (auto it = a.opts.find("channels"); it != a.opts.end()) {
        if (!parseInt(it->second, v, "channel count")) return false;
        if (v != 1 && v != 2) return fail("channels must be 1 or 2"), false;
        setup.channels = int(v);
    }
    return true;
}

// The --set values by index or by name, checked against a scratch instance of the setup.
bool readSets(const Args& a, FxSetup& setup) {
    if (a.sets.empty()) return true;
    // The instance works on a copy of the setup without pre-roll, since it is asked only for its
    // parameter names and count. Call this after the id, rate, block and channels have been read,
    // because the constructor uses them.
    FxSetup scratchSetup = setup;
    scratchSetup.prerollSeconds = 0;
    ProbeFx scratch(scratchSetup);
    std::string error;
    for (const auto& s : a.sets) {
        int index;
        float value;
        if (!parseIndexValue(s, scratch.fx(), index, value, error)) return fail("--set " + error), false;
        // Order is kept and the ProbeFx constructor applies the list from front to back, so when
        // one parameter is set twice the later --set wins.
        setup.params.emplace_back(index, value);
    }
    return true;
}

// Checks the options first, then builds the input, renders once and prints the chosen reports from
// that result. A WAV input may replace setup.rate, so whatever turns seconds into frames or
// compares rates has to come after the input is loaded.
int cmdRender(const Args& a) {
    FxSetup setup;
    bool rateGiven = false;
    if (!readSetup(a, setup, rateGiven)) return kExitError;
    std::string error;
    long v = 0;
    double d = 0;
    if (!readChannels(a, setup)) return kExitError;
    if (auto it = a.opts.find("move"); it != a.opts.end()) {
        if (!parseInt(it->second, v, "move interval") || v < 1 || v > 1000000)
            return fail("--move wants a block count from 1"), kExitError;
        setup.moveEvery = int(v);
    }
    if (auto it = a.opts.find("vary-blocks"); it != a.opts.end()) {
        // Zero is refused because FxSetup::varyBlocks uses it to mean fixed block sizes.
        if (!parseInt(it->second, v, "block seed") || v < 1 || v > 0x7fffffffL)
            return fail("--vary-blocks wants a seed from 1"), kExitError;
        setup.varyBlocks = uint32_t(v);
    }
    if (auto it = a.opts.find("preroll"); it != a.opts.end()) {
        if (!parseDouble(it->second, d, "pre-roll") || d < 0 || d > 60) return fail("pre-roll must be 0 to 60 s"), kExitError;
        // An explicit 0 really means no pre-roll; the default of -1 instead lets ProbeFx choose a
        // length that outlasts the fade.
        setup.prerollSeconds = d;
    }

    if (!readSets(a, setup)) return kExitError;

    Signal sig;
    // Counts the input options given, so that two of them are refused rather than one silently
    // winning. None at all is fine and leaves the default sine.
    int kinds = 0;
    if (auto it = a.opts.find("sine"); it != a.opts.end()) {
        if (!parseDouble(it->second, sig.freq, "sine frequency")) return kExitError;
        sig.kind = Signal::Sine;
        ++kinds;
    }
    if (a.flags.count("impulse")) sig.kind = Signal::Impulse, ++kinds;
    if (a.flags.count("noise")) sig.kind = Signal::Noise, ++kinds;
    std::string inPath;
    if (auto it = a.opts.find("in"); it != a.opts.end()) inPath = it->second, sig.kind = Signal::File, ++kinds;
    if (kinds > 1) return fail("choose one of --sine, --impulse, --noise, --in"), kExitError;
    // Matters only for file input: without --level a file plays at its own level, and the -20 dB
    // held in `sig` is not applied to it.
    bool levelGiven = false;
    if (auto it = a.opts.find("level"); it != a.opts.end()) {
        if (!parseDouble(it->second, sig.levelDb, "level")) return kExitError;
        if (sig.levelDb > 40) return fail("level above +40 dBFS"), kExitError;
        levelGiven = true;
    }
    double seconds = 1.0;
    // The 1 s default is for generated signals. A file plays in full unless --seconds was given,
    // and the stepped-sine response falls back to 0.5 s per tone.
    bool secondsGiven = false;
    if (auto it = a.opts.find("seconds"); it != a.opts.end()) {
        if (!parseDouble(it->second, seconds, "duration") || seconds <= 0 || seconds > 600)
            return fail("--seconds must be above 0 and at most 600"), kExitError;
        secondsGiven = true;
    }

    std::set<std::string> prints;
    for (const auto& p : splitComma(a.opts.count("print") ? a.opts.at("print") : "levels")) {
        if (p == "all") prints.insert({"levels", "response", "latency", "params"});
        else if (p == "levels" || p == "response" || p == "latency" || p == "params") prints.insert(p);
        else return fail("unknown --print item \"" + p + "\" (levels, response, latency, params, all)"), kExitError;
    }
    std::vector<double> freqs = {50, 100, 200, 500, 1000, 2000, 5000, 10000, 15000};
    if (auto it = a.opts.find("freqs"); it != a.opts.end()) {
        // A given list replaces the default one. Frequencies at or beyond half the rate are let
        // through here, since the rate may still change with the input file; the response report
        // marks them.
        freqs.clear();
        for (const auto& f : splitComma(it->second)) {
            double hz;
            if (!parseDouble(f, hz, "frequency")) return kExitError;
            freqs.push_back(hz);
        }
        if (freqs.empty()) return fail("--freqs lists no frequency"), kExitError;
    }
    struct RealtimeRead {
        int id, bytes, channel;
    };
    std::vector<RealtimeRead> realtime;
    if (auto it = a.opts.find("realtime"); it != a.opts.end()) {
        for (const auto& item : splitComma(it->second)) {
            const auto colon = item.find(':');
            const auto at = item.find('@');
            long id, bytes, channel = 0;
            // For "12:8@1" the colon is at 2 and the '@' at 4, so the id is "12", the byte count
            // is the 4 - 2 - 1 = 1 character "8" and the channel is "1". The chain stops at the
            // first failure, and the three numbers are used only when `ok` is true.
            const bool ok = colon != std::string::npos && parseInt(item.substr(0, colon), id, "realtime id") &&
                            parseInt(item.substr(colon + 1, at == std::string::npos ? std::string::npos : at - colon - 1),
                                     bytes, "realtime byte count") &&
                            (at == std::string::npos || parseInt(item.substr(at + 1), channel, "realtime channel"));
            if (!ok) return fail("--realtime wants ID:BYTES or ID:BYTES@CHANNEL, got \"" + item + "\""), kExitError;
            if (bytes < 0 || bytes > 65536) return fail("realtime byte count must be 0 to 65536"), kExitError;
            realtime.push_back({int(id), int(bytes), int(channel)});
        }
    }
    // A word other than silent, copy or none is taken as a WAV path. The file is read further
    // down, once the final rate is known.
    std::string sidePath;
    if (auto it = a.opts.find("side"); it != a.opts.end()) {
        if (it->second == "silent") setup.side = FxSetup::Side::Silent;
        else if (it->second == "copy") setup.side = FxSetup::Side::Copy;
        else if (it->second == "none") setup.side = FxSetup::Side::None;
        else sidePath = it->second, setup.side = FxSetup::Side::Signal;
    }
    if (auto it = a.opts.find("bpm"); it != a.opts.end()) {
        if (!parseDouble(it->second, d, "tempo") || d < 20 || d > 400) return fail("--bpm must be 20 to 400"), kExitError;
        setup.bpm = float(d);
    }
    std::vector<std::pair<double, float>> bpmAt;
    for (const auto& item : a.bpmAt) {
        const auto eq = item.find('=');
        double at, b;
        if (eq == std::string::npos || !parseDouble(item.substr(0, eq), at, "time") ||
            !parseDouble(item.substr(eq + 1), b, "tempo") || at < 0 || b < 20 || b > 400)
            return fail("--bpm-at wants SECONDS=BPM (tempo 20 to 400), got \"" + item + "\""), kExitError;
        bpmAt.emplace_back(at, float(b));
    }
    // ProbeFx::render() walks the changes forwards and needs them in time order. Two changes at
    // the same time sort by tempo, so with 0.5=140 and 0.5=90 the 140 is applied last and stays.
    std::sort(bpmAt.begin(), bpmAt.end());
    ovtools::WavFormat outFormat = ovtools::WavFormat::Float32;
    if (auto it = a.opts.find("format"); it != a.opts.end())
        if (!ovtools::parseWavFormatName(it->second, outFormat))
            return fail("unknown WAV format \"" + it->second + "\" (f32, s24, s16, s32)"), kExitError;

    // The input signal.
    std::vector<std::vector<float>> in;
    if (sig.kind == Signal::File) {
        ovtools::WavData wav;
        if (!ovtools::readWav(inPath, wav, error)) return fail(error), kExitError;
        if (rateGiven && wav.sampleRate != setup.rate)
            return fail(inPath + " is at " + std::to_string(wav.sampleRate) + " Hz, not " + std::to_string(setup.rate) +
                        " (no resampling)"),
                   kExitError;
        const bool supported = std::any_of(std::begin(DSPLib::kSupportedRates), std::end(DSPLib::kSupportedRates),
                                           [&](float r) { return int(r) == wav.sampleRate; });
        if (!supported) return fail(inPath + ": unsupported rate " + std::to_string(wav.sampleRate)), kExitError;
        // From here on the file's rate is the run's rate, for the effect, the tempo changes, the
        // side file and the output file.
        setup.rate = wav.sampleRate;
        size_t frames = wav.numFrames();
        // --seconds can shorten a file but not lengthen it.
        if (secondsGiven) frames = std::min(frames, size_t(std::llround(seconds * setup.rate)));
        if (frames == 0) return fail(inPath + " holds no audio"), kExitError;
        in.assign(size_t(setup.channels), {});
        for (int c = 0; c < setup.channels; ++c) {
            // A mono file feeds both channels, because the index stops at the last channel the
            // file has.
            const auto& src = wav.channels[std::min(size_t(c), wav.channels.size() - 1)];
            in[size_t(c)].assign(src.begin(), src.begin() + long(frames));
        }
        // A stereo file played into one channel is averaged, overwriting the left channel copied
        // above: 0.8 and 0.4 give 0.6.
        if (setup.channels == 1 && wav.numChannels() == 2)
            for (size_t i = 0; i < frames; ++i) in[0][i] = 0.5f * (wav.channels[0][i] + wav.channels[1][i]);
        if (levelGiven) {
            double peak = 0;
            for (const auto& ch : in) peak = std::max(peak, ovtools::measure(ch.data(), ch.size()).peak);
            // One gain, taken from the loudest channel, keeps the balance between channels. A file
            // peaking at 0.5 with --level -20 gets 0.1 / 0.5 = 0.2. A silent file is left alone,
            // which avoids a division by zero.
            if (peak > 0) {
                const float g = float(ovtools::fromDb(sig.levelDb) / peak);
                for (auto& ch : in)
                    for (auto& x : ch) x *= g;
            }
        }
    } else {
        in = makeInput(sig, size_t(std::llround(seconds * setup.rate)), setup.channels, setup.rate);
        if (in[0].empty()) return fail("--seconds gives no samples"), kExitError;
    }
    const size_t frames = in[0].size();
    // Times become frames of the measured signal, so 0.5 s at 48000 Hz is frame 24000; the
    // pre-roll is not counted.
    for (const auto& [at, b] : bpmAt) setup.bpmChanges.emplace_back(size_t(std::llround(at * setup.rate)), b);
    if (!sidePath.empty()) {
        ovtools::WavData side;
        if (!ovtools::readWav(sidePath, side, error)) return fail(error), kExitError;
        // render() copies the side signal frame for frame beside the input, so another rate would
        // shift it in time. A shorter file is allowed and is followed by silence.
        if (side.sampleRate != setup.rate)
            return fail(sidePath + " is at " + std::to_string(side.sampleRate) + " Hz, not " +
                        std::to_string(setup.rate) + " (no resampling)"),
                   kExitError;
        setup.sideSignal = side.channels;
    }

    ProbeFx probe(setup);
    // Read before the render, since a --bpm-at change leaves the effect at another tempo.
    const float startBpm = probe.fx().bpm();
    std::vector<std::vector<float>> out, spare;
    probe.render(in, out, &spare);

    std::printf("effect %s (class %s), %d Hz, block %d, %d channel(s), %d parameter(s) set\n", setup.id.c_str(),
                DSPLib::ClassOfFx(setup.id).c_str(), setup.rate, setup.block, setup.channels, int(setup.params.size()));
    // Indexed by FxSetup::Side, so the order must match that enum. The empty entry belongs to
    // Signal, for which the file path is printed instead.
    static const char* const kSideNames[] = {"silent", "a copy of the input", "", "none"};
    std::printf("side buffer: %s%s\n", setup.side == FxSetup::Side::Signal ? sidePath.c_str() : kSideNames[int(setup.side)],
                probe.sideWritten() ? " (THE EFFECT WROTE INTO IT)" : "");
    if (setup.bpm > 0.f || !bpmAt.empty()) {
        std::printf("tempo: %g BPM at the start", double(startBpm));
        for (const auto& [at, b] : bpmAt) std::printf(", %g BPM at %.3f s", double(b), at);
        std::printf("\n");
    }
    std::printf("input: %s%s, %.3f s; pre-roll %.3f s discarded\n",
                sig.kind == Signal::File ? inPath.c_str() : sig.describe().c_str(),
                sig.kind == Signal::File && levelGiven ? (", scaled to peak " + formatDb(sig.levelDb) + " dBFS").c_str()
                                                        : "",
                double(frames) / setup.rate, double(probe.prerollSamples()) / setup.rate);

    // Collected whether or not levels are printed, because the exit status depends on it.
    bool nonFinite = false;
    std::vector<ovtools::ChannelStats> outStats;
    for (const auto& ch : out) {
        outStats.push_back(ovtools::measure(ch.data(), ch.size()));
        nonFinite = nonFinite || outStats.back().nans || outStats.back().infs;
    }
    // Buffers past the channel count that the effect wrote (a routing effect's second path).
    std::vector<std::pair<int, ovtools::ChannelStats>> spareStats;
    for (size_t i = 0; i < spare.size(); ++i) {
        const auto s = ovtools::measure(spare[i].data(), spare[i].size());
        // Silent spare buffers are left out of the report. The number shown is the buffer index:
        // the first spare is 1 in a mono run and 2 in a stereo run.
        if (s.peak > 0 || s.nans || s.infs) spareStats.emplace_back(setup.channels + int(i), s);
        nonFinite = nonFinite || s.nans || s.infs;
    }

    if (prints.count("levels")) {
        std::printf("levels:\n");
        // Start of the last quarter, where the effect has had time to settle: 36000 of 48000
        // frames. Below 4 frames the quarter is empty, hence the test before the "last" row.
        const size_t tailFrom = frames - frames / 4;
        for (int c = 0; c < setup.channels; ++c) {
            printStats("in", c, ovtools::measure(in[size_t(c)].data(), frames), false);
            printStats("out", c, outStats[size_t(c)], true);
            if (frames >= 4)
                printStats("last", c, ovtools::measure(out[size_t(c)].data() + tailFrom, frames - tailFrom), false);
            if (sig.kind == Signal::Sine && sig.freq > 0 && sig.freq < setup.rate / 2.0) {
                // Tone gain over the settled last quarter.
                const double ai = ovtools::toneAmplitude(in[size_t(c)].data() + tailFrom, frames - tailFrom, sig.freq, setup.rate);
                // Both amplitudes come from the same stretch at the same frequency, so the
                // difference of their dB values is the gain at that tone, without the harmonics or
                // noise the effect adds.
                const double ao = ovtools::toneAmplitude(out[size_t(c)].data() + tailFrom, frames - tailFrom, sig.freq, setup.rate);
                std::printf("  tone ch%d  %g Hz gain %s dB\n", c, sig.freq, formatDb(toDb(ao) - toDb(ai)).c_str());
            }
        }
        for (const auto& [index, s] : spareStats) printStats("out", index, s, true);
    }

    if (prints.count("response")) {
        // Linear gain by frequency, then channel; it is turned into dB only when printed.
        std::vector<std::vector<double>> mags(freqs.size(), std::vector<double>(size_t(setup.channels)));
        const char* method;
        if (sig.kind == Signal::Impulse) {
            method = "impulse response";
            // Dividing by the impulse height makes the result a gain: at -20 dBFS the height is
            // 0.1, so a magnitude of 0.05 is 0.5, or about -6 dB.
            const double amp = ovtools::fromDb(sig.levelDb);
            for (size_t f = 0; f < freqs.size(); ++f)
                for (int c = 0; c < setup.channels; ++c)
                    mags[f][size_t(c)] =
                        ovtools::responseMagnitude(out[size_t(c)].data(), frames, freqs[f], setup.rate) / amp;
        } else {
            method = "stepped sine, fresh effect per frequency";
            // Tone length is --seconds capped at 2 s, or 0.5 s without it. File input does not
            // supply a tone level, so -20 dBFS stands in for it.
            const double toneSeconds = std::min(secondsGiven ? seconds : 0.5, 2.0);
            const size_t n = std::max<size_t>(size_t(std::llround(toneSeconds * setup.rate)), 64);
            const double amp = ovtools::fromDb(sig.kind == Signal::Sine || sig.kind == Signal::Noise ? sig.levelDb : -20.0);
            for (size_t f = 0; f < freqs.size(); ++f) {
                Signal tone;
                tone.kind = Signal::Sine;
                tone.freq = freqs[f];
                tone.levelDb = toDb(amp);
                auto tin = makeInput(tone, n, setup.channels, setup.rate);
                std::vector<std::vector<float>> tout;
                // A new effect for each tone, so the tail of one frequency cannot leak into the
                // next. It gets the whole setup, tempo changes and moving knobs included, and goes
                // through its own pre-roll.
                ProbeFx fresh(setup);
                fresh.render(tin, tout);
                // Only the second half of each tone is measured, leaving the first half to settle:
                // at 48000 Hz and 0.5 s, samples 12000 to 23999.
                for (int c = 0; c < setup.channels; ++c)
                    mags[f][size_t(c)] =
                        ovtools::toneAmplitude(tout[size_t(c)].data() + n / 2, n - n / 2, freqs[f], setup.rate) / amp;
            }
        }
        std::printf("response (%s):\n", method);
        for (size_t f = 0; f < freqs.size(); ++f) {
            std::printf("  %9.1f Hz", freqs[f]);
            // Such tones were rendered along with the rest, but a frequency the rate cannot carry
            // has no meaningful gain, so the number is withheld.
            if (freqs[f] <= 0 || freqs[f] >= setup.rate / 2.0) {
                std::printf("  (outside 0 Hz .. half the rate)\n");
                continue;
            }
            for (int c = 0; c < setup.channels; ++c)
                std::printf("  ch%d %8s dB", c, formatDb(toDb(mags[f][size_t(c)])).c_str());
            std::printf("\n");
        }
    }

    if (prints.count("latency")) {
        std::printf("latency:\n");
        for (int c = 0; c < setup.channels; ++c) {
            long lag;
            const char* how;
            if (sig.kind == Signal::Impulse) {
                lag = ovtools::peakIndex(out[size_t(c)].data(), frames);
                how = "impulse peak";
            } else {
                // Limits the cost of the search. At 48000 Hz with a long enough signal, lags up to
                // min(16384, 12000) = 12000 samples are tried, a quarter of a second.
                const size_t n = std::min<size_t>(frames, 32768);
                lag = ovtools::bestLag(in[size_t(c)].data(), out[size_t(c)].data(), n,
                                       std::min<size_t>(n / 2, size_t(setup.rate / 4)));
                how = sig.kind == Signal::Sine ? "cross-correlation; a sine leaves it ambiguous by whole periods"
                                               : "cross-correlation";
            }
            // A negative lag is the helpers' sign that they found nothing to line up.
            if (lag < 0) std::printf("  ch%d  none found (silent output)\n", c);
            else std::printf("  ch%d  %ld samples (%.3f ms) by %s\n", c, lag, 1000.0 * double(lag) / setup.rate, how);
        }
    }

    if (prints.count("params")) {
        std::printf("parameters set:\n");
        // Read after the render, so with --move the stored value shows where the knob ended, while
        // the last column still gives the text of the value that was set.
        for (const auto& [index, value] : setup.params)
            std::printf("  %3d  set %g  reads %g  text %s  (text of the set value: %s)\n", index, double(value),
                        double(probe.fx().getParameter(index)), toUtf8(probe.fx().getParameterText(index)).c_str(),
                        toUtf8(probe.fx().getParameterText(index, value)).c_str());
    }

    if (!realtime.empty()) {
        std::printf("realtime data (after the render):\n");
        for (const auto& [id, bytes, channel] : realtime) {
            // One channel's effect instance, read as the page reads a meter; a guard past the asked
            // size shows whether the effect wrote beyond it.
            std::vector<unsigned char> buf(size_t(bytes) + 16, 0xA5);
            // The effect is told the asked size, not the 16 guard bytes behind it. Two checks
            // follow: whether the filler byte survived everywhere, and whether it survived past
            // the asked size.
            const bool ok = probe.fx().getRealtimeData(id, buf.data(), bytes, channel);
            bool untouched = true;
            for (unsigned char b : buf) untouched = untouched && b == 0xA5;
            bool overrun = false;
            for (size_t i = size_t(bytes); i < buf.size(); ++i) overrun = overrun || buf[i] != 0xA5;
            std::printf("  id %d, %d bytes, channel %d: %s, %s%s", id, bytes, channel, ok ? "true" : "false",
                        untouched ? "nothing written" : "written", overrun ? ", WROTE PAST THE SIZE" : "");
            if (ok && bytes >= 4 && bytes % 4 == 0) {
                std::printf(", values");
                // Prints at most 64 values, however many were read. The memcpy below is there
                // because a byte buffer may not be read through a float pointer.
                for (int i = 0; i < bytes / 4 && i < 64; ++i) {
                    float f;
                    std::memcpy(&f, buf.data() + 4 * i, 4);
                    std::printf(" %g", double(f));
                }
            }
            std::printf("\n");
        }
    }

    // Written before the exit status is decided, so output holding NaN or Inf can still be
    // inspected. Only the main channels go into the file, not the spare buffers.
    if (auto it = a.opts.find("out"); it != a.opts.end()) {
        ovtools::WavData wav;
        wav.sampleRate = setup.rate;
        wav.channels = out;
        if (!ovtools::writeWav(it->second, wav, outFormat, error)) return fail(error), kExitError;
        std::printf("wrote %s (%s, %zu frames)\n", it->second.c_str(), ovtools::wavFormatName(outFormat), frames);
    }

    // Trips are only reported here; the exit status follows from what the output samples hold. A
    // muted block no longer shows the fault in its samples, so this message is the trace of it.
    if (const auto guard = DSPLib::takeGuardReport(); guard.trips)
        std::fprintf(stderr, "fxprobe: non-finite output: %u block(s) muted and the effect reset\n", guard.trips);
    if (nonFinite) {
        std::fprintf(stderr, "fxprobe: the output holds NaN or Inf samples\n");
        return kExitNonFinite;
    }
    return kExitOk;
}

// Noise streamed block by block at a level of the caller's choosing.
struct NoiseLanes {
    // Starts from the same seeds as makeInput(), so each new object repeats the same sequence.
    // wiggle relies on that to play identical noise to two effects.
    std::vector<uint32_t> state;
    explicit NoiseLanes(size_t channels) {
        for (size_t c = 0; c < channels; ++c) state.push_back(12345u + uint32_t(c) * 7919u);
    }
    void fill(std::vector<std::vector<float>>& in, size_t n, double rmsDb) {
        // Uniform noise between -1 and 1 has an rms of 1 / sqrt(3), and the factor makes up for
        // it. At -20 dB, samples reach about 0.173 and the rms is 0.1; at 0 dB they reach about
        // 1.73.
        const double amp = ovtools::fromDb(rmsDb) * std::sqrt(3.0);
        in.resize(state.size());
        for (size_t c = 0; c < state.size(); ++c) {
            in[c].resize(n);
            uint32_t& s = state[c];
            // One xorshift step per sample. A state of zero would stay zero for ever, so the seeds
            // must not be zero. Dividing by 2^31 and subtracting 1 maps the 32-bit state to -1 up
            // to 1.
            for (auto& x : in[c]) {
                s ^= s << 13;
                s ^= s >> 17;
                s ^= s << 5;
                x = float(amp * (double(s) / 2147483648.0 - 1.0));
            }
        }
    }
};

// ---- soak -------------------------------------------------------------------------------------

// One second of one channel's output.
struct SoakWindow {
    // The three levels are in dB. spreadDb is the standard deviation of the second's 10 ms levels,
    // which shows pumping or gating that the plain rms hides.
    double rmsDb = 0, peakDb = 0, spreadDb = 0, crossings = 0;
};

// Levels below this count as this, so that silence stays a number.
constexpr double kSoakFloorDb = -120.0;

// Averages are taken over dB values, and a single silent stretch at minus infinity would swallow
// the whole mean.
double flooredDb(double v) { return std::max(toDb(v), kSoakFloorDb); }

// Covers windows `from` up to but not including `to`. Levels are averaged in dB, so -20 and -30
// give -25, but the peak is the largest one. It starts from the first window because the default
// of 0 dB would beat any quieter peak.
SoakWindow meanOf(const std::vector<SoakWindow>& w, size_t from, size_t to) {
    SoakWindow m;
    for (size_t i = from; i < to; ++i) {
        m.rmsDb += w[i].rmsDb;
        m.peakDb = i == from ? w[i].peakDb : std::max(m.peakDb, w[i].peakDb);
        m.spreadDb += w[i].spreadDb;
        m.crossings += w[i].crossings;
    }
    const double n = double(std::max<size_t>(to - from, 1));
    m.rmsDb /= n, m.spreadDb /= n, m.crossings /= n;
    return m;
}

// Streams the noise through one effect, condenses each second into a SoakWindow per channel, then
// compares early windows with late ones. Audio is not kept, so memory grows only by one small
// record per second.
int cmdSoak(const Args& a) {
    FxSetup setup;
    bool rateGiven = false;
    if (!readSetup(a, setup, rateGiven)) return kExitError;
    double minutes = 30;
    if (auto it = a.opts.find("minutes"); it != a.opts.end())
        if (!parseDouble(it->second, minutes, "minutes") || minutes < 2 || minutes > 1440)
            return fail("--minutes must be 2 to 1440"), kExitError;
    if (!readSets(a, setup)) return kExitError;

    ProbeFx probe(setup);
    const size_t channels = size_t(setup.channels), rate = size_t(setup.rate), block = size_t(setup.block);
    // Rounded to whole seconds, so the last window closes exactly at the end and each channel has
    // `seconds` windows.
    const size_t seconds = size_t(std::llround(minutes * 60)), total = seconds * rate;
    const size_t sub = rate / 100; // every supported rate is a whole number of 10 ms steps
    std::printf("effect %s (class %s), %d Hz, block %d, %d channel(s), %d parameter(s) set\n", setup.id.c_str(),
                DSPLib::ClassOfFx(setup.id).c_str(), setup.rate, setup.block, setup.channels, int(setup.params.size()));
    std::printf("input: white noise, rms -20.00 dBFS, streamed for %zu s; pre-roll %.3f s discarded\n", seconds,
                double(probe.prerollSamples()) / setup.rate);

    // Noise made block by block from a per-channel state, so that nothing grows with the length.
    NoiseLanes noise(channels);
    // secSum, secPeak, crossings and subDb restart each second and subSum every 10 ms; the windows
    // and the three fault counts cover the whole run. `negative` is never reset, so a sign change
    // on a block or second boundary still counts.
    struct Lane {
        double secSum = 0, secPeak = 0, subSum = 0, crossings = 0;
        bool negative = false;
        std::vector<double> subDb;
        std::vector<SoakWindow> windows;
        size_t nans = 0, infs = 0, subnormals = 0;
    };
    std::vector<Lane> lanes(channels);
    for (size_t c = 0; c < channels; ++c) {
        lanes[c].windows.reserve(seconds);
        lanes[c].subDb.reserve(100);
    }
    std::vector<std::vector<float>> in(channels), out;
    for (size_t pos = 0; pos < total;) {
        const size_t n = std::min(block, total - pos);
        noise.fill(in, n, -20.0);
        // Each call carries on with the effect's state from the last, so the pieces sound as one
        // continuous signal.
        probe.render(in, out);
        for (size_t c = 0; c < channels; ++c) {
            Lane& l = lanes[c];
            for (size_t i = 0, t = pos; i < n; ++i, ++t) {
                float x = out[c][i];
                // NaN and Inf are counted and then replaced by zero, since one of them would spoil
                // every sum of its second. A denormal is counted and measured as it is.
                switch (std::fpclassify(x)) {
                case FP_NAN: ++l.nans, x = 0.f; break;
                case FP_INFINITE: ++l.infs, x = 0.f; break;
                case FP_SUBNORMAL: ++l.subnormals; break;
                default: break;
                }
                const double ax = std::fabs(double(x));
                l.secPeak = std::max(l.secPeak, ax);
                l.secSum += ax * ax;
                l.subSum += ax * ax;
                // Zero counts as positive, so a stretch of exact silence adds at most one
                // crossing.
                if ((x < 0.f) != l.negative) l.crossings += 1, l.negative = x < 0.f;
                // Becomes zero on the last sample of a second. At 48000 Hz a 10 ms step closes
                // every 480 samples, the hundredth together with the second.
                const size_t inSecond = (t + 1) % rate;
                // Must stay ahead of the block for the full second, which needs the last 10 ms
                // level already in subDb.
                if (inSecond % sub == 0) {
                    l.subDb.push_back(flooredDb(std::sqrt(l.subSum / double(sub))));
                    l.subSum = 0;
                }
                if (inSecond == 0) {
                    SoakWindow w;
                    w.rmsDb = flooredDb(std::sqrt(l.secSum / double(rate)));
                    w.peakDb = flooredDb(l.secPeak);
                    w.crossings = l.crossings;
                    double mean = 0, var = 0;
                    for (double d : l.subDb) mean += d;
                    mean /= double(l.subDb.size());
                    for (double d : l.subDb) var += (d - mean) * (d - mean);
                    w.spreadDb = std::sqrt(var / double(l.subDb.size()));
                    l.windows.push_back(w);
                    l.subDb.clear();
                    l.secSum = l.secPeak = l.crossings = 0;
                }
            }
        }
        pos += n;
    }

    std::printf("per minute (mean of 1 s windows: rms dBFS, spread of 10 ms rms dB, zero crossings/s):\n");
    for (size_t m = 0; m * 60 < seconds; ++m) {
        std::printf("  min %3zu", m + 1);
        for (size_t c = 0; c < channels; ++c) {
            // The last row may cover less than a minute: 150 s give rows of 60, 60 and 30 windows.
            const auto w = meanOf(lanes[c].windows, m * 60, std::min(seconds, m * 60 + 60));
            std::printf("   ch%zu %8.2f %6.2f %8.0f", c, w.rmsDb, w.spreadDb, w.crossings);
        }
        std::printf("\n");
    }

    // The first minute after 10 s of settling against the last minute.
    const double kRmsDb = 1.0, kSpreadDb = 1.5, kCrossingsPct = 10.0, kPeakDb = 12.0;
    std::vector<std::string> flags;
    std::printf("first minute (10-70 s) against the last (%zu-%zu s):\n", seconds - 60, seconds);
    for (size_t c = 0; c < channels; ++c) {
        const Lane& l = lanes[c];
        const auto f = meanOf(l.windows, 10, 70), e = meanOf(l.windows, seconds - 60, seconds);
        const auto all = meanOf(l.windows, 0, seconds);
        // Change relative to the first minute, so 10000 to 10500 crossings is +5 %. The divisor is
        // at least 1 to cope with an output that never crosses zero.
        const double zcPct = 100.0 * (e.crossings - f.crossings) / std::max(f.crossings, 1.0);
        std::printf("  ch%zu rms       %8.2f %8.2f  diff %+7.2f dB  (limit %g)\n", c, f.rmsDb, e.rmsDb,
                    e.rmsDb - f.rmsDb, kRmsDb);
        std::printf("  ch%zu spread    %8.2f %8.2f  diff %+7.2f dB  (limit %g)\n", c, f.spreadDb, e.spreadDb,
                    e.spreadDb - f.spreadDb, kSpreadDb);
        std::printf("  ch%zu crossings %8.0f %8.0f  diff %+7.1f %%   (limit %g)\n", c, f.crossings, e.crossings, zcPct,
                    kCrossingsPct);
        std::printf("  ch%zu peak      %8.2f %8.2f  dBFS, %.2f over the run (limit %+g)\n", c, f.peakDb, e.peakDb,
                    all.peakDb, kPeakDb);
        std::printf("  ch%zu nan %zu  inf %zu  denormal %zu\n", c, l.nans, l.infs, l.subnormals);
        const std::string ch = "ch" + std::to_string(c) + " ";
        // Drift counts in both directions, so an effect that slowly fades is flagged like one that
        // grows. The peak test below uses the whole run instead, where a single burst is enough.
        if (std::fabs(e.rmsDb - f.rmsDb) > kRmsDb) flags.push_back(ch + "rms");
        if (std::fabs(e.spreadDb - f.spreadDb) > kSpreadDb) flags.push_back(ch + "spread");
        if (std::fabs(zcPct) > kCrossingsPct) flags.push_back(ch + "crossings");
        if (all.peakDb > kPeakDb) flags.push_back(ch + "peak");
        if (l.nans || l.infs) flags.push_back(ch + "nan/inf");
        if (l.subnormals) flags.push_back(ch + "denormal");
    }
    if (const auto guard = DSPLib::takeGuardReport(); guard.trips) {
        std::printf("non-finite output: %u block(s) muted and the effect reset\n", guard.trips);
        flags.push_back("guard");
    }
    std::string list;
    for (const auto& f : flags) list += (list.empty() ? "" : ", ") + f;
    std::printf("soak: %s%s\n", flags.empty() ? "ok" : "FLAGGED ", list.c_str());
    return flags.empty() ? kExitOk : kExitSoak;
}

// ---- wiggle -----------------------------------------------------------------------------------

struct OutCensus {
    // Running totals over all channels and blocks passed to add(). NaN and Inf are left out of the
    // peak, the sum and the sample count, so the levels stay finite; denormals are included.
    size_t nans = 0, infs = 0, subnormals = 0;
    double peak = 0, sum = 0;
    size_t count = 0;
    // Tells whether this one call met a NaN, Inf or denormal, which lets wiggle pin the first
    // fault to its block.
    bool add(const std::vector<std::vector<float>>& out) {
        const size_t before = nans + infs + subnormals;
        for (const auto& ch : out)
            for (float x : ch) {
                switch (std::fpclassify(x)) {
                case FP_NAN: ++nans; continue;
                case FP_INFINITE: ++infs; continue;
                case FP_SUBNORMAL: ++subnormals; break;
                default: break;
                }
                peak = std::max(peak, std::fabs(double(x)));
                sum += double(x) * double(x);
                ++count;
            }
        return nans + infs + subnormals != before;
    }
    double rmsDb() const { return flooredDb(std::sqrt(sum / double(std::max<size_t>(count, 1)))); }
};

// Has three stages: a run with random moves that notes the first fault and the loudest block, a
// recovery check with the knobs back home, and renders with the noted knobs held still to tell a
// bad setting from a bad motion.
int cmdWiggle(const Args& a) {
    FxSetup setup;
    bool rateGiven = false;
    if (!readSetup(a, setup, rateGiven)) return kExitError;
    double seconds = 60;
    if (auto it = a.opts.find("seconds"); it != a.opts.end())
        if (!parseDouble(it->second, seconds, "seconds") || seconds < 1 || seconds > 86400)
            return fail("--seconds must be 1 to 86400"), kExitError;
    long seed = 1;
    if (auto it = a.opts.find("seed"); it != a.opts.end())
        if (!parseInt(it->second, seed, "seed")) return kExitError;
    if (!readChannels(a, setup)) return kExitError;
    double margin = 40;
    if (auto it = a.opts.find("margin"); it != a.opts.end())
        if (!parseDouble(it->second, margin, "margin") || margin < 0 || margin > 200)
            return fail("--margin must be 0 to 200 dB"), kExitError;
    if (!readSets(a, setup)) return kExitError;
    // A tempo of its own from the start, so that putting it back after the run is possible.
    setup.bpm = 120.f;

    ProbeFx probe(setup);
    auto& fx = probe.fx();
    const int np = fx.getNumParameters();
    // --only I,J,...: just these knobs move (to find which motion a fault needs).
    std::vector<int> movable;
    // Names knobs by index only. The knobs left out keep the value they start with, and an empty
    // list lets none move while level and tempo changes go on.
    if (auto it = a.opts.find("only"); it != a.opts.end()) {
        for (const auto& item : splitComma(it->second)) {
            long k = 0;
            if (!parseInt(item, k, "knob index")) return kExitError;
            if (k < 0 || k >= np) return fail("--only index " + item + " out of range"), kExitError;
            movable.push_back(int(k));
        }
    } else {
        for (int k = 0; k < np; ++k) movable.push_back(k);
    }
    std::vector<ParameterTypeAndValueList> ranges;
    std::vector<float> home;
    for (int i = 0; i < np; ++i) {
        ranges.push_back(fx.getParameterTypeAndValueList(i));
        // Read after the constructor has applied --set, so "home" means the user's values where
        // given and the effect's defaults elsewhere.
        home.push_back(fx.getParameter(i));
    }
    const size_t channels = size_t(setup.channels), rate = size_t(setup.rate), block = size_t(setup.block);
    std::printf("effect %s (class %s), %d Hz, block %d, %d channel(s), %d parameter(s), seed %ld\n",
                setup.id.c_str(), DSPLib::ClassOfFx(setup.id).c_str(), setup.rate, setup.block, setup.channels, np,
                seed);
    (void)DSPLib::takeGuardReport();

    // Level, knob, target, glide and tempo choices all draw from this one generator. Adding,
    // removing or reordering a draw changes what an existing seed produces.
    Rng rng{uint64_t(seed)};
    NoiseLanes noise(channels);
    struct Glide {
        float from = 0, to = 0;
        size_t left = 0, len = 0;
    };
    // One slot per knob, counted in blocks; `left` at 0 means the knob is at rest.
    std::vector<Glide> glides(static_cast<size_t>(np));
    // What happens, as events at their frame: generated from the seed, or read back from a
    // --log file (--replay), so that a finding can be cut down to the moves it needs.
    enum Kind { Jump = 0, GlideTo = 1, Level = 2, Tempo = 3 };
    struct Event {
        size_t frame;
        // `kind` is stored as its number, which is also the log format, so renumbering Kind would
        // change the meaning of saved logs. `knob` is unused for level and tempo events, and `len`
        // matters only for glides.
        int kind, knob;
        double value;
        size_t len;
    };
    // The last knob moves, to show what led to the first fault.
    std::vector<Event> recent;
    std::vector<Event> beforeFault;
    size_t faultFrame = 0;
    bool faulted = false;
    std::string faultWhat;

    auto target = [&](int k) -> float {
        const auto& r = ranges[size_t(k)];
        // A switch takes any of its positions with equal chance. For a continuous knob u = 0.1
        // gives the low end, 0.25 the high end, and from 1/3 up a second draw picks a point in
        // between.
        if (r.type == 1 && !r.values.empty()) return r.values[rng.below(r.values.size())];
        const float lo = r.values.size() >= 2 ? r.values[0] : 0.f, hi = r.values.size() >= 2 ? r.values[1] : 1.f;
        const double u = rng.unit();
        if (u < 1.0 / 6) return lo;
        if (u < 1.0 / 3) return hi;
        return float(lo + rng.unit() * (hi - lo));
    };
    // Where the loudest block (past kLoudPeak) and the first fault fell: the knobs and input level
    // then, to be rendered again held still, so that a loud setting is told from a loud motion.
    constexpr double kLoudPeak = 10.0; // +20 dBFS
    // loudKnobs stays empty unless a block passes kLoudPeak; the report at the end uses that as
    // its test.
    std::vector<float> faultKnobs, loudKnobs;
    double faultLevel = 0, loudLevel = 0;
    size_t loudFrame = 0;
    std::vector<Event> loudMoves;
    auto snapshot = [&](std::vector<float>& knobs, double& at, double lvl) {
        knobs.resize(size_t(np));
        // Read back from the effect, so a knob caught in mid-glide is recorded where it stood in
        // that block and not at its goal.
        for (int k = 0; k < np; ++k) knobs[size_t(k)] = fx.getParameter(k);
        at = lvl;
    };
    auto note = [&](size_t frame, const Event& e) {
        // Keeps the latest 12 moves. The frame stored is the start of the block in which the move
        // took effect, which can be earlier than the event's own frame in a replay.
        if (recent.size() == 12) recent.erase(recent.begin());
        recent.push_back({frame, e.kind, e.knob, e.value, e.len});
    };

    const size_t total = size_t(std::llround(seconds * double(rate))), levelStep = rate / 2;
    static constexpr double kLevels[] = {-20.0, -6.0, -40.0, -90.0, -26.0, 0.0};
    // The level now and the one before: what comes out now may be the tail of the louder.
    double level = -20.0, before = -20.0;
    OutCensus during;
    std::vector<std::vector<float>> in, out;
    uint32_t guardTrips = 0;
    std::vector<Event> script;
    size_t nextEvent = 0;
    const bool replay = a.opts.count("replay") != 0;
    if (replay) {
        std::FILE* f = std::fopen(a.opts.at("replay").c_str(), "r");
        if (!f) return fail("cannot read " + a.opts.at("replay")), kExitError;
        Event e{};
        unsigned long long frame = 0, len = 0;
        // Reading ends at the first entry that is not five numbers. Events must be in frame order,
        // because the main loop only walks forwards through them.
        while (std::fscanf(f, "%llu %d %d %lf %llu", &frame, &e.kind, &e.knob, &e.value, &len) == 5) {
            e.frame = size_t(frame), e.len = size_t(len);
            // A knob index is used directly on the glide table, and a glide of length 0 would
            // divide by zero in the ramp, so both are refused before the run begins.
            if (e.kind < Jump || e.kind > Tempo || ((e.kind == Jump || e.kind == GlideTo) && (e.knob < 0 || e.knob >= np)) ||
                (e.kind == GlideTo && e.len == 0))
                return std::fclose(f), fail("bad event in " + a.opts.at("replay")), kExitError;
            script.push_back(e);
        }
        std::fclose(f);
    }
    // Opened only after the replay file has been read and closed, so the same name can serve for
    // both. A replayed run is logged like a seeded one.
    std::FILE* logFile = nullptr;
    if (auto it = a.opts.find("log"); it != a.opts.end())
        if (!(logFile = std::fopen(it->second.c_str(), "w"))) return fail("cannot write " + it->second), kExitError;
    std::vector<Event> now;
    for (size_t pos = 0; pos < total;) {
        const size_t n = std::min(block, total - pos);
        now.clear();
        // A replayed event belongs to the block that contains its frame and is applied at the
        // start of that block.
        if (replay) {
            while (nextEvent < script.size() && script[nextEvent].frame < pos + n) now.push_back(script[nextEvent++]);
        } else {
            // True for the first block and for one that reaches or crosses a half-second mark. At
            // 48000 Hz with blocks of 128, the block from 23936 to 24064 qualifies, as the
            // quotient goes from 0 to 1.
            if (pos / levelStep != (pos + n) / levelStep || pos == 0)
                now.push_back({pos, Level, 0, kLevels[rng.below(std::size(kLevels))], 0});
            // A move every 20 ms on average, as busy automation or a hand on several knobs makes; a
            // knob flipped between its ends every few milliseconds is no use anybody makes of it,
            // and any filter rings then.
            if (!movable.empty() && rng.unit() < double(n) / (0.02 * double(rate))) {
                // At 48000 Hz with blocks of 128 this is reached with probability 128 / 960, about
                // 0.13 per block. Blocks of 960 samples or more get a move each time.
                const int k = movable[rng.below(movable.size())];
                const float v = target(k);
                // Switches only jump, since values between their positions have no meaning; other
                // knobs glide in 60 % of their moves.
                const bool glide = ranges[size_t(k)].type != 1 && rng.unit() < 0.6;
                // Glides over 20 ms to half a second, as a pedal or an automation ramp moves.
                const size_t shortest = std::max<size_t>(1, rate / 50 / block);
                now.push_back({pos, glide ? GlideTo : Jump, k, v,
                               glide ? shortest + rng.below(std::max<size_t>(1, levelStep / block)) : 0});
            }
            // Whole tempos from 40 to 240 BPM, at one block in 500 on average.
            if (rng.unit() < 0.002) now.push_back({pos, Tempo, 0, double(40 + rng.below(201)), 0});
        }
        for (const Event& e : now) {
            // Nine significant digits are enough to restore a float exactly, so a replay sets the
            // same knob values.
            if (logFile)
                std::fprintf(logFile, "%zu %d %d %.9g %zu\n", e.frame, e.kind, e.knob, e.value, e.len);
            switch (e.kind) {
            case Level: before = level, level = e.value; break;
            case Tempo: fx.setBpm(float(e.value)); break;
            case Jump:
                // A jump ends a glide still under way; otherwise the ramp below would overwrite
                // the new value in this same block.
                glides[size_t(e.knob)].left = 0;
                fx.setParameter(e.knob, float(e.value));
                note(pos, e);
                break;
            default: {
                auto& g = glides[size_t(e.knob)];
                // Starts from the knob's present value, so a glide that replaces an unfinished one
                // carries on without a step.
                g.from = fx.getParameter(e.knob);
                g.to = float(e.value);
                g.len = g.left = e.len;
                note(pos, e);
            }
            }
        }
        for (int k = 0; k < np; ++k) {
            auto& g = glides[size_t(k)];
            if (!g.left) continue;
            // Counted down before use, so a new glide already moves in its first block. With a
            // length of 4 the blocks get t = 0.25, 0.5, 0.75 and 1, and the last one arrives at
            // the goal.
            --g.left;
            const float t = 1.f - float(g.left) / float(g.len);
            fx.setParameter(k, g.from + (g.to - g.from) * t);
        }
        noise.fill(in, n, level);
        probe.render(in, out);
        const double peakBefore = during.peak;
        const bool bad = during.add(out);
        // Asked after each block, so that a trip can be tied to the block that caused it. The
        // block was muted, so the census alone would miss it.
        const auto guard = DSPLib::takeGuardReport();
        guardTrips += guard.trips;
        // Only the first fault is kept. Later ones may just be its aftermath.
        if (!faulted && (bad || guard.trips)) {
            faulted = true;
            faultFrame = pos;
            faultWhat = guard.trips ? "guard trip" : "non-finite or denormal output";
            beforeFault = recent;
            snapshot(faultKnobs, faultLevel, std::max(level, before));
        }
        // Each new record overwrites the last, so after the loop these describe the loudest block
        // of the run, provided it passed +20 dBFS.
        if (during.peak > peakBefore && during.peak > kLoudPeak) {
            loudFrame = pos;
            loudMoves = recent;
            snapshot(loudKnobs, loudLevel, std::max(level, before));
        }
        pos += n;
    }

    if (logFile) std::fclose(logFile);

    // Every knob home, then the same noise as a fresh effect hears.
    for (int k = 0; k < np; ++k) fx.setParameter(k, home[size_t(k)]);
    fx.setBpm(setup.bpm);
    const size_t settle = 20 * rate, tail = 5 * rate;
    auto settleRms = [&](ProbeFx& p, size_t& nonFinite) {
        // Created anew in each call, so both effects hear the same samples and the two levels can
        // be compared directly.
        NoiseLanes quiet(channels);
        OutCensus end;
        for (size_t pos = 0; pos < settle; pos += block) {
            const size_t n = std::min(block, settle - pos);
            quiet.fill(in, n, -20.0);
            p.render(in, out);
            OutCensus c;
            c.add(out);
            nonFinite += c.nans + c.infs;
            // Only blocks that reach into the last 5 s are measured; the first 15 s let feedback
            // and envelopes die down.
            if (pos + n > settle - tail) end.add(out);
        }
        return end.rmsDb();
    };
    size_t afterBad = 0, freshBad = 0;
    const double after = settleRms(probe, afterBad);
    guardTrips += DSPLib::takeGuardReport().trips;
    // Built from the same setup, so its knobs and tempo equal the home values restored above and
    // only the history differs.
    ProbeFx fresh(setup);
    const double reference = settleRms(fresh, freshBad);
    (void)DSPLib::takeGuardReport();

    std::printf("wiggle %.1f s: peak %s dBFS, rms %s dBFS, nan %zu, inf %zu, denormal %zu, guard trips %u\n", seconds,
                formatDb(toDb(during.peak)).c_str(), formatDb(during.rmsDb()).c_str(), during.nans, during.infs,
                during.subnormals, guardTrips);
    std::printf("after, knobs home: last 5 s rms %.2f dBFS, a fresh effect %.2f dBFS (diff %+.2f dB, limit 1.5)%s\n",
                after, reference, after - reference, afterBad ? ", non-finite output" : "");
    // The knobs held where they were, 3 s of the same noise through a fresh effect, the level
    // leaping up from silence every half second as it did (compressors and envelopes overshoot).
    auto still = [&](const std::vector<float>& knobs, double lvl, OutCensus& c) {
        FxSetup held = setup;
        // Drops the --set values and gives every knob its recorded one instead. As they are set
        // before power-on, the effect sees no motion at all.
        held.params.clear();
        for (int k = 0; k < np; ++k) held.params.emplace_back(k, knobs[size_t(k)]);
        ProbeFx p(held);
        NoiseLanes lanes(channels);
        for (size_t pos = 0; pos < 3 * rate; pos += block) {
            // Begins with half a second near silence, then half a second at `lvl`, three times
            // over.
            lanes.fill(in, block, (pos / levelStep) % 2 ? lvl : -90.0);
            p.render(in, out);
            c.add(out);
        }
        c.nans += DSPLib::takeGuardReport().trips; // a trip is a non-finite block muted
    };
    auto printMoves = [&](const std::vector<Event>& moves) {
        for (const auto& m : moves)
            std::printf("  %.4f s  %-24s %s %g\n", double(m.frame) / double(rate),
                        toUtf8(fx.getParameterName(m.knob)).c_str(), m.kind == GlideTo ? "glides to" : "jumps to",
                        double(float(m.value)));
    };
    auto printKnobs = [&](const std::vector<float>& knobs) {
        std::printf("  knobs:");
        for (int k = 0; k < np; ++k) std::printf(" %d=%g", k, double(knobs[size_t(k)]));
        std::printf("\n");
    };
    bool faultStill = false, loudMotion = false;
    if (faulted) {
        OutCensus c;
        still(faultKnobs, faultLevel, c);
        // A repeat with the knobs still means the setting alone is enough; otherwise the fault
        // needs the motion or the state that came before.
        faultStill = c.nans + c.infs + c.subnormals > 0;
        std::printf("first fault (%s) in the block at %.4f s, input up to %g dBFS rms; held still there: %s\n",
                    faultWhat.c_str(), double(faultFrame) / double(rate), faultLevel,
                    faultStill ? "the same fault" : "clean");
        printKnobs(faultKnobs);
        if (faultStill) {
            // Knob by knob back home while the fault stays: what is left is what it needs.
            std::vector<float> least = faultKnobs;
            // A single pass in index order, in which each knob sent home stays there for the later
            // trials. Each trial renders about 3 s through a new effect. Where several sets of
            // knobs would do, the one found depends on that order.
            for (int k = 0; k < np; ++k) {
                if (least[size_t(k)] == home[size_t(k)]) continue;
                auto trial = least;
                trial[size_t(k)] = home[size_t(k)];
                OutCensus t;
                still(trial, faultLevel, t);
                if (t.nans + t.infs + t.subnormals > 0) least = trial;
            }
            std::printf("  the fault needs only:");
            // Knobs that differ from home are those whose return made the fault vanish.
            for (int k = 0; k < np; ++k)
                if (least[size_t(k)] != home[size_t(k)])
                    std::printf(" %d (%s)=%g", k, toUtf8(fx.getParameterName(k)).c_str(), double(least[size_t(k)]));
            std::printf("\n");
        }
        std::printf("  the moves before it:\n");
        printMoves(beforeFault);
    }
    if (!loudKnobs.empty()) {
        // Example with the default margin: a peak of 40 is about +32 dBFS. If the same knobs held
        // still peak at 0.1, or -20 dBFS, the limit is +20 and the motion is flagged; held still
        // at 1.0, the limit is +40 and it is not.
        OutCensus c;
        still(loudKnobs, loudLevel, c);
        // Past +30 dBFS and louder in motion than held still by more than 40 dB: a filter or loop
        // that moving knobs push off, not a loud setting (the designer's EQ alone spans 80 dB) or
        // the echo of one.
        loudMotion = during.peak > 31.6 && toDb(during.peak) > toDb(c.peak) + margin;
        std::printf("loudest block at %.4f s, input up to %g dBFS rms: peak %s dBFS; held still there %s dBFS%s\n",
                    double(loudFrame) / double(rate), loudLevel, formatDb(toDb(during.peak)).c_str(),
                    formatDb(toDb(c.peak)).c_str(), loudMotion ? " (louder in motion)" : "");
        if (loudMotion) {
            printKnobs(loudKnobs);
            std::printf("  the moves before it:\n");
            printMoves(loudMoves);
        }
    }
    std::vector<std::string> flags;
    // The note in brackets tells the reader that the first fault also came with the knobs at rest,
    // so the search can start from the setting.
    if (during.nans || during.infs || afterBad) flags.push_back(faultStill ? "nan/inf (held still too)" : "nan/inf");
    if (during.subnormals) flags.push_back("denormal");
    if (guardTrips) flags.push_back(faultStill ? "guard (held still too)" : "guard");
    if (loudMotion) flags.push_back("peak");
    // Louder or quieter both count: a lasting boost and a stuck, muted effect are each a failure
    // to recover.
    if (std::fabs(after - reference) > 1.5) flags.push_back("recovery");
    std::string list;
    for (const auto& f : flags) list += (list.empty() ? "" : ", ") + f;
    std::printf("wiggle: %s%s\n", flags.empty() ? "ok" : "FLAGGED ", list.c_str());
    // Takes precedence over the general status. Guard trips without such samples end in the line
    // below, as their blocks were muted.
    if (during.nans || during.infs || afterBad) return kExitNonFinite;
    return flags.empty() ? kExitOk : kExitSoak;
}

} // namespace

int main(int argc, char** argv) {
    Args a;
    if (!parseArgs(argc, argv, a)) return kExitError;
    // Tested ahead of the commands, so --help after any of them prints the usage to standard
    // output and runs nothing.
    if (a.flags.count("help") || a.cmd == "help" || a.cmd == "--help" || a.cmd == "-h") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    // The ProbeFx constructor reports a bad setup by throwing; caught here, it ends as a one-line
    // message and status 1 like other usage errors.
    try {
        if (a.cmd == "list") return cmdList(a);
        if (a.cmd == "info") return cmdInfo(a);
        if (a.cmd == "render") return cmdRender(a);
        if (a.cmd == "soak") return cmdSoak(a);
        if (a.cmd == "wiggle") return cmdWiggle(a);
    } catch (const std::exception& e) {
        return fail(e.what()), kExitError;
    }
    return fail("unknown command \"" + a.cmd + "\"\n" + kUsage), kExitError;
}
