// Structural edits, scenes, MIDI, automation and parameter writes from three threads and preset
// loads from a fourth, against a running audio thread. Run under ThreadSanitizer by the test
// script; OV_STRESS_SECONDS sets the length (30 s under ThreadSanitizer, 3 s otherwise).
#include "../SigPathTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>

namespace {

double stressSeconds() {
    // At least half a second, so a setting of 0 still gives the threads time to overlap.
    if (const char* s = std::getenv("OV_STRESS_SECONDS")) return std::max(0.5, std::atof(s));
#if defined(__SANITIZE_THREAD__)
    return 30.0;
#else
    return 3.0;
#endif
}

} // namespace

// Most results of the random calls are ignored, since many are expected to do nothing. The test
// passes when no call crashes or hangs, the output stays finite, and the path can still be saved
// and loaded at the end.
TEST(SigPathStress, EditsScenesMidiAndLoadsBesideTheAudioThread) {
    ASSERT_TRUE(sigpathtest::kSigPathFxRegistered && enginetest::kTestFxRegistered);
    REQUIRE_ROUTING();
    sigpathtest::Rig rig;
    RuvoSigPathImpl& path = *rig.path;
    // The two presets differ in chain length, five effects against three, and in tempo, so a load
    // replaces the structure that the other threads are indexing into.
    const std::string docA = sigpathtest::presetOf({"Test.Scale", "ZA2.JTM45", "Test.Meter", "zema.IRLoader", "Test.Scale"}, 120);
    const std::string docB = sigpathtest::presetOf({"ZA2.JTM45", "zema.IRLoader", "Test.StereoMark"}, 90);
    float bpm = 0;
    ASSERT_TRUE(path.loadPresetFromString(docA, bpm));

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0}, badSamples{0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(stressSeconds());

    std::thread audio([&] {
        int k = 0;
        while (!stop.load()) {
            // True for k = 0 as well, so the layout and tempo are set before the first block is
            // processed.
            if (k % 500 == 0) {
                // The host changes channel layout and tempo now and then. (A rate change writes
                // the DSP library's process-wide rate, which every effect's rate setter shares.)
                ov::audioprocessor::SystemParam p;
                p.sampleRate = 48000;
                // The layout changes every 1000 blocks and the tempo every 500: k = 500 gives 2
                // channels at 101, k = 1000 gives 1 channel at 102.
                p.inputChannels = (k / 1000) % 2 ? 1 : 2;
                p.bpm = 100 + (k / 500) % 7;
                path.onSystemParamChanged(p);
            }
            // Every seventh block is 61 frames long, so the path cannot rely on a constant or even
            // block size.
            enginetest::Block b(k % 7 == 0 ? 61 : 128);
            b.fillSine(440.0f, 48000.0f, 0.5f, k * 128);
            auto param = b.param();
            path.Process(&param);
            // Counted rather than asserted, because a failure inside the loop could otherwise
            // report once per sample.
            for (int i = 0; i < b.n; ++i)
                if (!std::isfinite(b.out[0][i])) badSamples.fetch_add(1);
            blocks.fetch_add(1);
            ++k;
        }
    });

    // Seed and step are captured by value because they are parameters of this lambda and end when
    // it returns; stop outlives the threads and is shared. A fixed seed repeats a thread's random
    // numbers, but not the way the threads interleave.
    auto worker = [&](unsigned seed, auto&& step) {
        return std::thread([&, seed, step]() mutable {
            std::mt19937 rng(seed);
            while (!stop.load()) step(rng);
        });
    };
    auto anyIndex = [&](std::mt19937& rng) {
        // Yields 30 different indices, more than either preset has effects, so many calls name a
        // place where there is nothing.
        return ov::FxIndex{int(rng() % 3), int(rng() % 2), int(rng() % 5)};
    };
    const char* ids[] = {"Test.Scale", "Test.Meter", "Test.StereoMark", "zema.IRLoader", "ZA2.JTM45", "No.Such"};

    std::thread structure = worker(1, [&](std::mt19937& rng) {
        switch (rng() % 6) {
        // Only 100 instance names are possible, so repeats come up during a run.
        case 0: path.NewFx(anyIndex(rng), ids[rng() % 6], "", "", rng() % 2 == 0, "s-" + std::to_string(rng() % 100)); break;
        case 1: path.Remove(anyIndex(rng)); break;
        case 2: path.ChangeFxPath(anyIndex(rng), anyIndex(rng)); break;
        // The cast covers the level values -1, 0 and 1.
        case 3: path.ToggleDualPath(ov::zema::DUAL_SIGPATH_LEVEL(int(rng() % 3) - 1)); break;
        case 4: path.ClearAndMergeGroup(); break;
        default: path.SelectChannel(int(rng() % 3)); break;
        }
    });
    std::thread scenes = worker(2, [&](std::mt19937& rng) {
        const int slot = int(rng() % 4);
        switch (rng() % 7) {
        case 0: if (!path.isSceneSlotExpanding()) path.ExpandSceneSlot(); break;
        case 1: path.LoadScene(slot); break;
        case 2: path.SetFxParameterForScene(slot, anyIndex(rng), int(rng() % 3), float(rng() % 100) / 100.0f); break;
        case 3: path.ToggleFxForScene(slot, anyIndex(rng), rng() % 2 == 0); break;
        case 4: path.ClearScene(slot); break;
        case 5: path.GetSceneCount(); path.GetSceneName(slot); break;
        // Collapsing happens in about one step in 56 (1/7 times 1/8), so the other scene calls
        // mostly find the slots expanded.
        default: if (rng() % 8 == 0) path.CollapseSceneSlot(); break;
        }
    });
    std::thread midi = worker(3, [&](std::mt19937& rng) {
        int automation = 0;
        bool power = false;
        switch (rng() % 9) {
        // Assignments and incoming messages both draw from controllers 20 to 23, so messages often
        // meet a mapping.
        case 0: path.SetupMidi(anyIndex(rng), int(rng() % 3), 20 + int(rng() % 4)); break;
        case 1: path.ProcessMidi(20 + int(rng() % 4), int(rng() % 128), [](const ov::FxIndex&, int, float) {}); break;
        case 2: path.CheckAndSetAutomation(int(rng() % 40), anyIndex(rng), rng() % 2 ? 997 : 0); break;
        // Uses the same 40 automation numbers as the assignment above, so values reach assigned
        // and unassigned ones alike.
        case 3: path.ProcessAutomationIfNeed(int(rng() % 40), float(rng() % 100) / 100.0f, nullptr, power); break;
        case 4: path.SetFxParameter(anyIndex(rng), int(rng() % 2), float(rng() % 100) / 100.0f); break;
        case 5: path.GetFirstAutomationValue(int(rng() % 40)); path.GetFxParameter(anyIndex(rng), 0); break;
        case 6: path.SetMixerParams(int(rng() % 6), float(rng() % 100) / 100.0f, automation); break;
        case 7: path.SerializeMidiData(); path.SerializeRuvoSigPathToJson(); break;
        // The two calls draw separate indices, so this is not a matched on and off pair.
        default: path.ActivateFx(anyIndex(rng)); path.DeactivateFx(anyIndex(rng)); break;
        }
    });
    std::thread loads = worker(4, [&](std::mt19937& rng) {
        float b = 0;
        switch (rng() % 4) {
        case 0: path.loadPresetFromString(rng() % 2 ? docA : docB, b); break;
        // Valid JSON with a number where the chain belongs: the load has to cope with it while the
        // other threads keep working on the path.
        case 1: path.loadPresetFromString("{\"sigPath\": 7}", b); break;
        case 2: path.SerializeToString("s", "1.8", 120.0f); break;
        default: {
            // Saving, clearing and restoring are separate calls, so MIDI messages and new
            // assignments can fall between them.
            const Json::Value m = path.SerializeMidiData();
            path.ClearAllMidiData();
            path.DeserializeMidiData(m);
            break;
        }
        }
        // The pause leaves the other threads time to edit a loaded preset before the next load
        // replaces it.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });

    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    // Every thread holds references to the rig and the counters, so the checks below wait until
    // all five have ended.
    for (auto* t : {&structure, &scenes, &midi, &loads, &audio}) t->join();
    EXPECT_GT(blocks.load(), 100);
    EXPECT_EQ(badSamples.load(), 0);
    // The path is still whole: it serialises and loads again.
    EXPECT_FALSE(path.SerializeToString("s", "1.8", 120.0f).empty());
    // Loads the first preset again on top of whatever state the random edits left.
    EXPECT_TRUE(path.loadPresetFromString(docA, bpm));
}
