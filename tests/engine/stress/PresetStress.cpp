// Saves run while another thread edits the live chain (parameters and power under the read
// side of the live path's lock, preset loads under its write side) and the audio thread plays;
// run under ThreadSanitizer.
#include "../PresetTestSupport.h"

#include "engine/CFxMidiDeco.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(PresetStress, SaveBesideEditsLoadsAndAudio) {
    REQUIRE_FIXTURE_IDS();
    presettest::Rig rig;
    const std::string plain = presettest::fixture("plain.json");
    const std::string dual = presettest::fixture("dual.json");
    ASSERT_TRUE(rig.load(dual));
    std::atomic<bool> done{false};

    std::thread audio([&] {
        for (int k = 0; !done.load(); ++k) rig.render(k, 128);
    });
    std::thread editor([&] {
        for (int k = 0; k < 2000; ++k) {
            if (k % 40 == 0) {
                std::unique_lock<std::shared_mutex> g(rig.host.lock);
                float bpm = 0.0f;
                ASSERT_TRUE(rig.helper->LoadPreset((k / 40) % 2 ? plain : dual, bpm));
                continue;
            }
            std::shared_lock<std::shared_mutex> g(rig.host.lock);
            auto* chain = rig.flow->chain;
            for (int i = 0; i < int(chain->size()); ++i) {
                auto* fx = dynamic_cast<CFxMidiDeco*>(chain->at(i));
                if (!fx) continue;
                fx->setParameter(0, float(k % 10) / 10.0f);
                if (k % 7 == 0) {
                    if (fx->IsActive()) fx->Deactivate();
                    else fx->Activate(false);
                }
            }
        }
    });
    int saves = 0;
    std::thread saver([&] {
        while (!done.load()) {
            const std::string text = rig.save();
            ASSERT_FALSE(text.empty());
            ASSERT_TRUE(presettest::parse(text)["sigPath"].isArray());
            ++saves;
        }
    });
    editor.join();
    done = true;
    saver.join();
    audio.join();
    EXPECT_GT(saves, 0);
}
