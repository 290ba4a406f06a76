// The process-wide amp category maps are replaced by amp effects being built while other amp
// models read them.
#include "model/AmpModels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

TEST(AmpCategory_stress, ReplacingTheMapsWhileModelsReadThem) {
    Amp2Model amp;
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const std::string p = amp.getCategoryPath("AMP");
                EXPECT_TRUE(p.empty() || p == "even" || p == "odd") << p;
                const std::string c = amp.getC2CPath("Cat");
                EXPECT_TRUE(c.empty() || c == "even" || c == "odd") << c;
                reads.fetch_add(1);
            }
        });
    }
    // At least 2000 replacements, and on until the readers have read a while (bounded in time).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int i = 0; i < 2000 || (reads.load() < 2000 && std::chrono::steady_clock::now() < until); ++i) {
        const std::string path = i % 2 ? "odd" : "even";
        Amp2Model::replaceCategoryMaps({{"AMP", path}, {"OTHER" + std::to_string(i), path}}, {{"Cat", path}});
    }
    stop.store(true);
    for (auto& r : readers) r.join();
    EXPECT_GT(reads.load(), 0);
    Amp2Model::replaceCategoryMaps({}, {});
}
