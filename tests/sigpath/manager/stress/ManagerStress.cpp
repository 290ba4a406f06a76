// The engine runs blocks on an audio thread while other threads switch the tuner and mute and
// change tempo, rate and levels, as the host, the page and MIDI jobs do. Preset loads against
// the audio thread belong to the live path's stress test.
#include "../ManagerTestSupport.h"

#include "sigpath/manager/AudioProcessorManager.h"
#include "sigpath/manager/standins/StandIns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace managertest;

namespace {

// Run length in seconds, 3 unless OV_STRESS_SECONDS is set.
double seconds() {
    const char* s = std::getenv("OV_STRESS_SECONDS");
    return s ? std::atof(s) : 3.0;
}

TEST(ManagerStress, HostChangesAgainstTheAudioThread) {
    ASSERT_TRUE(ov::standins::kEngineStandInsRegistered);
    TempRoot root;
    writeAmpList();
    ov::zema::AudioProcessorManagerImpl engine(48000.0f);
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    // The audio thread only raises this flag; the main thread turns it into a test result after
    // the join.
    std::atomic<bool> bad{false};

    std::thread audio([&] {
        HostBlock b(128);
        long t = 0;
        while (!stop.load()) {
            // t runs on across blocks, so the sine has no jumps at block edges.
            for (int i = 0; i < b.n; ++i, ++t) b.in[0][i] = b.in[1][i] = 0.3f * float(std::sin(0.01 * double(t)));
            auto p = b.param();
            // The tempo steps through 100, 101 and 102, changing every 4096 frames, which is every
            // 32 blocks.
            engine.setBpmFromDaw(100.0 + double((t / 4096) % 3));
            engine.Process(&p);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < b.n; ++i)
                    if (!std::isfinite(b.out[c][i])) bad.store(true);
            blocks.fetch_add(1);
        }
    });
    std::thread control([&] {
        int k = 0;
        while (!stop.load()) {
            engine.setBpm(60.0 + (k % 50));
            // Successive rounds turn the tuner on, toggle its mute and turn it off, while the
            // output mute below flips every round. The two cycles, of three and two, meet in all
            // six combinations.
            if (k % 3 == 0) engine.tunerOn();
            if (k % 3 == 1) engine.tunerToggleMuteOutput();
            if (k % 3 == 2) engine.tunerOff();
            engine.tunerSetA4Freq(440.0f + float(k % 4));
            (void)engine.tunerGetKey();
            (void)engine.tunerGetCent();
            engine.muteOutput(k % 2 == 0);
            ++k;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::thread host([&] {
        int k = 0;
        while (!stop.load()) {
            // Starting from the engine's current values keeps the fields not set here. The rate
            // alternates between 48000 and 44100 while blocks are being processed.
            ov::audioprocessor::SystemParam s = engine.systemParam();
            s.sampleRate = k % 2 ? 44100 : 48000;
            s.inputChannels = 2;
            s.bpm = 90.0 + k % 7;
            engine.setGlobalSystemParam(s);
            engine.input()->setParam(2, 0.85f);
            ++k;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds()));
    stop.store(true);
    // The threads use the engine and the flags by reference, so all must end before the results
    // are read and the locals go away.
    audio.join();
    control.join();
    host.join();
    EXPECT_GT(blocks.load(), 10);
    EXPECT_FALSE(bad.load());
}

} // namespace
