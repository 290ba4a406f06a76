// Numbers are written and read the same whatever locale the host process sets: parameter texts,
// JSON documents, log lines and model values use "6.0", never "6,0".
#include "app/ProductHelper.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/MultiChannelFx.h"
#include "dsp/framework/TextFormat.h"
#include "engine/EngineLog.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Sets a German locale for the whole process (compiled into a temporary folder when the
// machine has none installed); the C locale again afterwards.
class GermanLocale : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // With the locale already installed, s_dir stays empty, which tells TearDownTestSuite that
        // there is no folder to delete.
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            s_dir = fs::temp_directory_path() / ("ov-locale-" + std::to_string(::getpid()));
            fs::create_directories(s_dir);
            // glibc looks in LOCPATH for a folder named after the locale, so the compiled data
            // goes to s_dir/de_DE.UTF-8. LOCPATH is set only when localedef succeeds.
            const std::string cmd = "localedef -i de_DE -f UTF-8 '" + (s_dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
            if (std::system(cmd.c_str()) == 0) setenv("LOCPATH", s_dir.c_str(), 1);
        }
        std::setlocale(LC_ALL, "C");
    }
    static void TearDownTestSuite() {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        if (!s_dir.empty()) fs::remove_all(s_dir);
    }
    void SetUp() override {
        char probe[16];
        if (std::setlocale(LC_ALL, "de_DE.UTF-8")) std::snprintf(probe, sizeof probe, "%1.1f", 6.0);
        std::setlocale(LC_ALL, "C");
        if (std::string(probe) != "6,0") GTEST_SKIP() << "no German locale can be set on this machine";
    }
    // Also runs when f throws out of underGerman before the reset there, so the German locale does
    // not leak into the next test.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    // Hands back the result of f by value, so the caller compares it with the C locale in force
    // again. f must return something, as the result is stored in r; this is why the logging lambda
    // below returns 0.
    template <class F>
    static auto underGerman(F&& f) {
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        auto r = f();
        std::setlocale(LC_ALL, "C");
        return r;
    }

    static inline fs::path s_dir;
};

TEST_F(GermanLocale, ParameterTextsOfEveryIdFollowTheCLocale) {
    // Walks ids, parameters and the three values in the same order on both calls, so equal
    // positions in the two lists stand for the same id, parameter and value.
    auto texts = [] {
        std::vector<std::wstring> all;
        for (const auto& id : DSPLib::GetFxIds()) {
            DSPLib::MultiChannelFx fx(id);
            for (int p = 0; p < fx.getNumParameters(); ++p)
                for (float v : {0.f, 0.37f, 1.f}) all.push_back(fx.getParameterText(p, v));
        }
        return all;
    };
    const auto c = texts();
    const auto german = underGerman(texts);
    ASSERT_EQ(c.size(), german.size());
    for (size_t i = 0; i < c.size(); ++i) ASSERT_EQ(german[i], c[i]) << "text " << i;
    EXPECT_EQ(underGerman([] { return wstringWithFormat(L"%1.1f", 6.0); }), L"6.0");
    EXPECT_EQ(underGerman([] { return stringWithFormat("%.2f", 0.25); }), "0.25");
}

TEST_F(GermanLocale, DocumentsAndLogLinesFollowTheCLocale) {
    const fs::path dir = fs::temp_directory_path() / ("ov-locale-doc-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Json::Value doc;
    // Both numbers have a fraction, so a decimal comma would show, and both are exact in binary,
    // so the value read back can be compared with plain equality.
    doc["gain"] = 6.5;
    doc["list"].append(0.125);
    auto writeRead = [&](const char* name) {
        const std::string path = (dir / name).string();
        EXPECT_TRUE(ProductHelper::writeJsonToFile(doc, path));
        std::ifstream f(path);
        std::stringstream text;
        text << f.rdbuf();
        Json::Value back;
        EXPECT_TRUE(ProductHelper::readJsonFile(path, back));
        return std::make_pair(text.str(), back["gain"].asDouble());
    };
    const auto c = writeRead("c.json");
    const auto german = underGerman([&] { return writeRead("de.json"); });
    EXPECT_EQ(german.first, c.first);
    // Equal texts say nothing about reading: a parser bound to the locale, as strtod is, would
    // stop at the point in "6.5" and give 6.
    EXPECT_EQ(german.second, 6.5);
    fs::remove_all(dir);

    std::string logged;
    ov::engine::setLogSink([&](unsigned, const char*, int, const std::string& t) { logged = t; });
    underGerman([] {
        OV_ENGINE_LOG(1, "level %.1f", 6.0);
        return 0;
    });
    // The sink holds a reference to the local string logged, so it has to be removed before the
    // test returns.
    ov::engine::setLogSink(nullptr);
    EXPECT_EQ(logged, "level 6.0");
}

} // namespace
