#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/modelling/GuitarModelingBlock.h"

using namespace dyntest;

// Parameter and profile writes from another thread (serialised with process by the holder's
// lock, as the engine does), realtime reads without it, while audio runs and filters build.
TEST(GuitarModelingStress, WritesAndReadsDuringAudioAndBuilds_stress) {
    Rig r("ZA2.GuitarModeling", 48000.f);
    auto* g = r.as<GuitarModelingBlock>();
    std::vector<float> profile(2048);
    g->getBinaryData(9, profile.data(), 8192);
    std::mutex lock;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 60; ++i) {
            {
                std::lock_guard<std::mutex> l(lock);
                if (i % 3 == 0) g->setBinaryData(i % 2, profile.data(), 8192);
                r.set(1, float(i % 26) * 0.001f);
                r.set(2, float(i % 3));
                r.set(0, 1.f);
            }
            // Let audio blocks and a build run between the writes.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        done = true;
    });
    std::thread reader([&] {
        float v = 0.f;
        while (!done)
            for (int id = 0; id < 7; ++id) g->getRealtimeData(id, &v, 4);
    });
    std::vector<float> x(128, 0.1f);
    while (!done) {
        std::lock_guard<std::mutex> l(lock);
        r.run(x, 128);
    }
    writer.join();
    reader.join();
    EXPECT_TRUE(g->waitForBuild(20000));
}
