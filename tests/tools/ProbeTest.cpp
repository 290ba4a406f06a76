// Runs the effect probe as a program and checks what it prints and writes.
#include "tools/common/WavFile.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// What one run of the probe left behind. Standard output and standard error share the one string,
// so a test finds results and error messages in the same place.
struct ProbeRun {
    int status = -1; // exit status; -1 when it did not exit normally
    std::string out;
};

// Runs the probe through the shell and waits for it. The arguments are pasted in as they are, so
// the caller does the quoting: `--id ''` reaches the program as an empty argument, and 'Dummy '
// keeps its trailing space. Only the program's own path is quoted here.
ProbeRun probe(const std::string& args) {
    ProbeRun r;
    const std::string cmd = std::string("'") + OV_FXPROBE_PATH + "' " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    // Without a pipe the status stays -1 and the text empty, which no test takes for a normal
    // exit.
    if (!p) return r;
    char buf[4096];
    // Reads to the end of the output before closing. Closing the pipe early could kill a probe
    // that is still writing and so change its exit status. The byte count goes to append because
    // the buffer has no terminating zero.
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // pclose gives a wait status, not an exit code: exit 1 usually arrives as 256 and WEXITSTATUS
    // turns it back into 1. A probe killed by a signal ends up as -1, or as 128 plus the signal
    // number if the shell reports it, so a crash can't pass for status 1.
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The process id keeps test processes running side by side out of each other's files. Tests in one
// process share the folder; creating it again is harmless, and each test that uses it removes it
// at its end.
std::filesystem::path tempDir() {
    auto d = std::filesystem::temp_directory_path() / ("ov_probe_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
}

TEST(FxProbe, ListShowsEveryIdAndFilters) {
    const ProbeRun all = probe("list");
    ASSERT_EQ(all.status, 0) << all.out;
    EXPECT_NE(all.out.find("Dummy"), std::string::npos);
    EXPECT_NE(all.out.find("fxDummy"), std::string::npos);
    // The total stands in three places: this search, the sscanf format and the sum. All three have
    // to change when the number of ids does.
    const auto at = all.out.find("414 ids: ");
    ASSERT_NE(at, std::string::npos) << all.out;
    int avail = -1, missing = -1;
    // A result of 2 means both counts were converted; the -1 start values can't be mistaken for
    // counts.
    ASSERT_EQ(std::sscanf(all.out.c_str() + at, "414 ids: %d available, %d missing", &avail, &missing), 2);
    EXPECT_EQ(avail + missing, 414);

    const ProbeRun onlyAvail = probe("list --available");
    ASSERT_EQ(onlyAvail.status, 0);
    // The spaces on both sides matter: a count such as "12 missing" at the end of a line doesn't
    // match, only the word with a space after it.
    EXPECT_EQ(onlyAvail.out.find(" missing "), std::string::npos);
    EXPECT_NE(onlyAvail.out.find("Dummy"), std::string::npos);
    const ProbeRun onlyMissing = probe("list --missing");
    ASSERT_EQ(onlyMissing.status, 0);
    EXPECT_EQ(onlyMissing.out.find(" available "), std::string::npos);
    EXPECT_EQ(onlyMissing.out.find("fxDummy"), std::string::npos);
}

TEST(FxProbe, InfoDescribesEffect) {
    const ProbeRun r = probe("info --id Dummy");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("class fxDummy"), std::string::npos);
    EXPECT_NE(r.out.find("64 parameter"), std::string::npos);
    // The same index is given twice, and both texts must be printed, so a later --text may not
    // replace an earlier one. The two expected values lie on a line from -15 to +15 dB: 30 * 0.4 -
    // 15 = -3.
    const ProbeRun t = probe("info --id ZA2.EQ4 --text 3=1 --text 3=0.4");
    ASSERT_EQ(t.status, 0) << t.out;
    EXPECT_NE(t.out.find("text of 3 at 1: +15.0dB"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("text of 3 at 0.4: -3.00dB"), std::string::npos) << t.out;
}

// A keyed gate listens to the side buffer: closed on a silent key, open on a copy of the input,
// and on its own input when there is no side buffer at all; the tempo can change mid-render.
TEST(FxProbe, FeedsTheSideBufferAndTheTempo) {
    // An open gate must leave the level alone: a sine peaking at -6 dBFS has an rms 3.01 dB lower,
    // hence -9.01. A closed one gives digital silence, printed as -inf.
    const struct {
        const char* side;
        const char* shown;
        const char* last;
    } cases[] = {
        {"silent", "side buffer: silent", "last ch0  rms     -inf dBFS"},
        {"copy", "side buffer: a copy of the input", "last ch0  rms    -9.01 dBFS"},
        {"none", "side buffer: none", "last ch0  rms    -9.01 dBFS"},
    };
    for (const auto& c : cases) {
        const ProbeRun r = probe(std::string("render --id Noisegate --level -6 --seconds 1 --side ") + c.side);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.last), std::string::npos) << r.out;
        // The effect may only read the key, so the probe's notice of a changed side buffer must be
        // absent in all three cases.
        EXPECT_EQ(r.out.find("WROTE INTO IT"), std::string::npos) << r.out;
    }
    // The change falls halfway through the one-second render. Only the reported tempos are
    // checked, not the sound.
    const ProbeRun t = probe("render --id ZA2.VoxWah --set 1=0.5 --set 5=1 --bpm 120 --bpm-at 0.5=60 --seconds 1");
    ASSERT_EQ(t.status, 0) << t.out;
    EXPECT_NE(t.out.find("tempo: 120 BPM at the start, 60 BPM at 0.500 s"), std::string::npos) << t.out;
}

namespace {
// A file that can't be opened gives an empty string, the same as an empty file. Two missing files
// would therefore compare equal, which is why the tests also check that one of them is not empty.
std::string fileBytes(const std::filesystem::path& p) {
    std::string s;
    if (FILE* f = std::fopen(p.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}
} // namespace

// Moving knobs while the signal plays: the same render twice gives the same bytes, and it differs
// from the render with the knobs left alone.
TEST(FxProbe, MovesKnobsWhileRendering) {
    const auto dir = tempDir();
    const auto bytes = fileBytes;
    // Ends in "--out " so that the path has to follow directly; further options go after the path.
    const std::string base = "render --id JCM800 --noise --seconds 0.2 --block 16 --out ";
    for (const char* name : {"a.wav", "b.wav"}) {
        const ProbeRun r = probe(base + (dir / name).string() + " --move 3");
        ASSERT_EQ(r.status, 0) << r.out;
    }
    ASSERT_EQ(probe(base + (dir / "still.wav").string()).status, 0);
    EXPECT_FALSE(bytes(dir / "a.wav").empty());
    EXPECT_EQ(bytes(dir / "a.wav"), bytes(dir / "b.wav"));
    EXPECT_NE(bytes(dir / "a.wav"), bytes(dir / "still.wav"));
    // Zero is refused as a bad option instead of being taken as no movement.
    EXPECT_EQ(probe("render --id JCM800 --move 0").status, 1);
    std::filesystem::remove_all(dir);
}

// Blocks of random sizes, as a host splitting its blocks hands them over: an effect that runs
// sample by sample gives the bytes of fixed blocks (no pre-roll, so both start on the same sample).
TEST(FxProbe, VariesBlockSizes) {
    const auto dir = tempDir();
    const std::string base = "render --id AcousticEQ --noise --seconds 0.3 --preroll 0 --out ";
    ASSERT_EQ(probe(base + (dir / "fixed.wav").string() + " --block 128").status, 0);
    ASSERT_EQ(probe(base + (dir / "varied.wav").string() + " --block 1024 --vary-blocks 7").status, 0);
    EXPECT_FALSE(fileBytes(dir / "fixed.wav").empty());
    EXPECT_EQ(fileBytes(dir / "fixed.wav"), fileBytes(dir / "varied.wav"));
    EXPECT_EQ(probe("render --id AcousticEQ --vary-blocks 0").status, 1);
    std::filesystem::remove_all(dir);
}

// The texts of set values and realtime reads, as the meter and text checks use them.
TEST(FxProbe, ShowsSetValuesAndRealtimeData) {
    // The two literals join into one argument string, so the space after "params" is needed. The
    // realtime list reads as ID:BYTES with an optional @CHANNEL, channel 0 when left out.
    const ProbeRun r = probe("render --id ZA2.CompRack --seconds 0.1 --set 0=0.004 --print params "
                             "--realtime 1:4,1:3,7:4,1:4@1");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("set 0.004  reads 0.004  text 20  (text of the set value: 20)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("id 1, 4 bytes, channel 0: true, written, values"), std::string::npos) << r.out;
    // A request the effect refuses, here for being one byte short and below for another id, must
    // also leave the buffer untouched.
    EXPECT_NE(r.out.find("id 1, 3 bytes, channel 0: false, nothing written"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("id 7, 4 bytes, channel 0: false, nothing written"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("id 1, 4 bytes, channel 1: true"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("PAST THE SIZE"), std::string::npos) << r.out;
}

// Bad ids and bad options fail with a message and exit status 1, never by a crash.
TEST(FxProbe, BadInputFailsCleanly) {
    // The messages are fragments, so wording around them may change. The ids "dummy" and 'Dummy '
    // show that names are matched exactly, with no case folding or trimming. Index 64 is the first
    // one out of range, as Dummy has 64 parameters, 0 to 63.
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"render --id '' --sine 1000", "an effect id is required"},
        {"render --id Dumy --sine 1000", "unknown effect id \"Dumy\""},
        {"render --id dummy", "unknown effect id"},
        {"render --id 'Dummy '", "unknown effect id"},
        {"info --id Dumy", "unknown effect id"},
        {"info", "needs --id"},
        {"render --id Dummy --rate 22050", "unsupported rate"},
        {"render --id Dummy --block 0", "block size"},
        {"render --id Dummy --block 5000", "block size"},
        {"render --id Dummy --channels 3", "channels"},
        {"render --id Dummy --set 64=0.5", "out of range"},
        {"info --id Dummy --text 0", "INDEX=VALUE"},
        {"render --id Dummy --realtime 1", "ID:BYTES"},
        {"render --id Dummy --bpm 5", "--bpm must be"},
        {"render --id Dummy --bpm-at 1", "SECONDS=BPM"},
        {"render --id Dummy --side /nonexistent/key.wav", "key.wav"},
        {"render --id Dummy --set x", "INDEX=VALUE"},
        {"render --id Dummy --sine 100 --noise", "choose one"},
        {"render --id Dummy --print spectrum", "unknown --print"},
        {"render --id Dummy --in /nonexistent/x.wav", "x.wav"},
        {"render --id Dummy --seconds -1", "--seconds"},
        {"render --id Dummy --id", "needs a value"},
        {"render --id Dummy --bogus 1", "unknown option"},
        {"frobnicate", "unknown command"},
        {"list --available --missing", "exclude"},
    };
    for (const auto& c : cases) {
        const ProbeRun r = probe(c.args);
        // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the arguments
        // in the message tell which row it was.
        EXPECT_EQ(r.status, 1) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
    }
}

TEST(FxProbe, RenderOfDummyKeepsLevelResponseAndLatency) {
    const ProbeRun lv = probe("render --id Dummy --rate 44100 --channels 1 --sine 440 --level -12 --seconds 0.5");
    ASSERT_EQ(lv.status, 0) << lv.out;
    // The rms is the sine's peak less 3.01 dB: -12 - 3.01 = -15.01. Half a second of 440 Hz is 220
    // whole cycles, so no part cycle shifts the figure. Column widths are part of the match: a
    // change to the probe's number format breaks it.
    EXPECT_NE(lv.out.find("out  ch0  rms   -15.01 dBFS  peak   -12.00 dBFS  nan 0  inf 0  denormal 0"),
              std::string::npos)
        << lv.out;
    EXPECT_NE(lv.out.find("gain 0.00 dB"), std::string::npos) << lv.out;

    // An impulse holds all frequencies equally, so an effect that passes its input through must
    // show 0 dB. No --channels is given, and the result has two.
    const ProbeRun ir = probe("render --id Dummy --impulse --seconds 0.1 --print response,latency --freqs 100,1000,10000");
    ASSERT_EQ(ir.status, 0) << ir.out;
    EXPECT_NE(ir.out.find("impulse response"), std::string::npos);
    EXPECT_NE(ir.out.find("ch0     0.00 dB  ch1     0.00 dB"), std::string::npos) << ir.out;
    EXPECT_NE(ir.out.find("ch1  0 samples"), std::string::npos) << ir.out;

    // With no signal named, a response request makes the probe measure with a stepped sine, and it
    // must say so.
    const ProbeRun sw = probe("render --id Dummy --print response --freqs 200,5000 --seconds 0.2");
    ASSERT_EQ(sw.status, 0) << sw.out;
    EXPECT_NE(sw.out.find("stepped sine"), std::string::npos);
    EXPECT_NE(sw.out.find("ch0     0.00 dB"), std::string::npos) << sw.out;

    // Blocks of 7 don't divide the 9600 frames of 0.2 s at 48000 Hz evenly (1371 blocks and 3
    // frames over); the latency must still come out as 0.
    const ProbeRun nz = probe("render --id Dummy --noise --block 7 --seconds 0.2 --print latency");
    ASSERT_EQ(nz.status, 0) << nz.out;
    EXPECT_NE(nz.out.find("ch0  0 samples"), std::string::npos) << nz.out;
}

TEST(FxProbe, WritesAndReadsWav) {
    const auto dir = tempDir();
    const std::string out = (dir / "out.wav").string();
    const std::string in = (dir / "in.wav").string();
    const ProbeRun w = probe("render --id Dummy --sine 1000 --level -6 --seconds 0.25 --format s24 --out '" + out + "'");
    ASSERT_EQ(w.status, 0) << w.out;
    ovtools::WavData wav;
    std::string err;
    ovtools::WavFormat f;
    ASSERT_TRUE(ovtools::readWav(out, wav, err, &f)) << err;
    EXPECT_EQ(f, ovtools::WavFormat::Pcm24);
    EXPECT_EQ(wav.sampleRate, 48000);
    EXPECT_EQ(wav.numChannels(), 2);
    // 0.25 s * 48000 Hz = 12000: neither pre-roll nor tail may end up in the file.
    EXPECT_EQ(wav.numFrames(), 12000u);
    // Frame 12 is a quarter of the 48-frame period, where the sine is 1, so the expected sample is
    // the level itself: 10^(-6/20) = 0.501187. A shift by one frame would give about 0.4969, far
    // outside the tolerance, so this checks the start of the signal as well as its level.
    EXPECT_NEAR(wav.channels[1][12], std::sin(2 * M_PI * 1000 * 12 / 48000.0) * 0.501187, 1e-5);

    // The written file goes back in; its rate is taken from the file.
    std::filesystem::rename(out, in);
    const ProbeRun r = probe("render --id Dummy --in '" + in + "' --channels 1");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("48000 Hz"), std::string::npos);
    EXPECT_NE(r.out.find("peak    -6.00 dBFS"), std::string::npos) << r.out;
    // An explicit rate that differs from the file's is an error; the probe doesn't convert.
    const ProbeRun mismatch = probe("render --id Dummy --in '" + in + "' --rate 44100");
    EXPECT_EQ(mismatch.status, 1);
    EXPECT_NE(mismatch.out.find("no resampling"), std::string::npos);

    // A truncated file is refused with a message.
    std::filesystem::resize_file(in, 100);
    // The samples took 12000 frames * 2 channels * 3 bytes = 72000 bytes, so after the cut to 100
    // bytes the file still begins as a WAV file but ends long before its data does.
    const ProbeRun bad = probe("render --id Dummy --in '" + in + "'");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("truncated"), std::string::npos) << bad.out;
    std::filesystem::remove_all(dir);
}

} // namespace
