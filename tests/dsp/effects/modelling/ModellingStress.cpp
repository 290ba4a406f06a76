#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/modelling/GuitarModelingBlock.h"
#include "dsp/effects/modelling/ToneMatching.h"

#include <cmath>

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

// Tone matching: filter and spectrum data written and spectra read without the holder's lock
// while audio plays and derivations and resamplings run; commands and knobs under the lock.
TEST(ToneMatchingStress, DataAndReadsDuringAudioAndBuilds_stress) {
    Rig r("zema.toneMatching", 48000.f, 2);
    auto* t = r.as<ToneMatching>();
    ASSERT_NE(t, nullptr);
    std::vector<float> taps(2048, 0.f), spec(2048, -20.f);
    for (int i = 0; i < 32; ++i) taps[size_t(i)] = 0.05f;
    std::mutex lock;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 40; ++i) {
            t->setBinaryData(0, taps.data(), 8192);
            t->setBinaryData(1 + i % 2, spec.data(), 8192);
            {
                std::lock_guard<std::mutex> l(lock);
                r.set(9, i % 2 ? 44100.f : 48000.f);
                r.set(0, (i % 3 == 0 ? 0.3f : 0.4f) + 0.0001f);
                r.set(6, float(i % 5) * 0.2f);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        done = true;
    });
    std::thread reader([&] {
        std::vector<float> v(2048);
        while (!done) {
            for (int id = 0; id < 3; ++id) t->getRealtimeData(id, v.data(), 8192);
            t->getBinaryData(0, v.data(), 8192);
        }
    });
    std::vector<float> a(128, 0.1f), b(128, -0.1f);
    while (!done) {
        std::lock_guard<std::mutex> l(lock);
        std::fill(a.begin(), a.end(), 0.1f);
        std::fill(b.begin(), b.end(), -0.1f);
        float* io[2] = {a.data(), b.data()};
        r.fx.process(IFxCommon::ProcessParam{2, 128, io, io, nullptr});
    }
    writer.join();
    reader.join();
    EXPECT_TRUE(t->waitForBuild(20000));
    for (float x : a) EXPECT_TRUE(std::isfinite(x));
}
