// Knob texts of the drives read the same under a comma locale as under the C locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "support/EffectRig.h"

using namespace drivetest;

namespace {

namespace fs = std::filesystem;

// A German locale for the process (compiled into a temporary folder when none is installed).
class CommaLocale : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // setlocale returns null when the locale is missing, and only then is one compiled. The
        // process id in the folder name keeps test processes that run at the same time out of each
        // other's folder.
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            s_dir = fs::temp_directory_path() / ("ov-drive-locale-" + std::to_string(::getpid()));
            fs::create_directories(s_dir);
            const std::string cmd =
                "localedef -i de_DE -f UTF-8 '" + (s_dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
            // LOCPATH is set only after localedef succeeds, so that later setlocale calls look in
            // the new folder. If the command fails, SetUp finds no comma and skips the tests.
            if (std::system(cmd.c_str()) == 0) setenv("LOCPATH", s_dir.c_str(), 1);
        }
        // A successful probe above has already switched the process to German, so C is put back
        // here and each test switches for itself.
        std::setlocale(LC_ALL, "C");
    }
    static void TearDownTestSuite() {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        if (!s_dir.empty()) fs::remove_all(s_dir);
    }
    void SetUp() override {
        char probe[16] = "";
        if (std::setlocale(LC_ALL, "de_DE.UTF-8")) std::snprintf(probe, sizeof probe, "%1.1f", 6.0);
        // This judges the printed text rather than the return value of setlocale. A failed switch
        // leaves probe empty, which differs from "6,0" as well.
        if (std::string(probe) != "6,0") {
            std::setlocale(LC_ALL, "C");
            GTEST_SKIP() << "no comma locale can be set on this machine";
        }
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    static inline fs::path s_dir;
};

} // namespace

TEST_F(CommaLocale, DriveTextsUseThePoint) {
    const struct {
        const char* id;
        int knob;
        float value; // < 0: the stored default
        const wchar_t* text;
    } cases[] = {
        {"RUVE.Axis", 0, -1.f, L"6.0"},
        {"RUVE.Distortion", 2, 0.f, L"200.0Hz"},
        {"MetalZoneMT2", 1, 0.5f, L"0.0dB"},
        {"MetalZoneMT2", 4, 0.75f, L"7.5dB"},
        {"DistortionTS9", 0, -1.f, L"6.0"},
        {"Sansamp", 5, 0.25f, L"2.5"},
    };
    for (const auto& c : cases) {
        Rig rig(c.id, 48000.f);
        const std::wstring t = c.value < 0 ? rig.fx().getParameterText(c.knob) : rig.fx().getParameterText(c.knob, c.value);
        EXPECT_EQ(t, c.text) << c.id << " knob " << c.knob;
    }
}
