/*
 * Checks the output settings: four scenarios, numbered 0 to 3, that decide which modules inside
 * the designer amps run, together with a global EQ. Scenarios and modules can be chosen while the
 * settings are disabled, but the amps follow them only once ToggleOutputSettingStatus has enabled
 * them, and get their own state back when it disables them. The fixture therefore gives the amps a
 * state that differs from the scenarios, and the tests compare the running modules before and
 * after each switch.
 */
#include "SigPathTestSupport.h"

#include "engine/CFxMidiDeco.h"
#include "sigpath/RuvoGlobalSettingsManager.h"

#include <gtest/gtest.h>

#include <cfloat>

using sigpathtest::Rig;
using sigpathtest::TestDesignerAmp;

namespace {

class OutputSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sigpathtest::kSigPathFxRegistered && enginetest::kTestFxRegistered);
        sigpathtest::addDesignerAmps(*rig.model);
        rig.path->NewFx(rig.at(0, 0, 0), "Test.AmpHead", "", "", false, "amp");
        rig.path->NewFx(rig.at(0, 0, 1), "Test.AmpCab", "", "", false, "amp");
        rig.add({"Test.Scale"});
        for (int i = 0; i < 2; ++i) {
            // The pointers belong to the chain and stay usable only while these two blocks remain
            // in it. A failed cast is stored as null and ends SetUp at the assertion.
            auto* d = dynamic_cast<CFxMidiDeco*>(rig.model->chain->at(i));
            amps[i] = d ? dynamic_cast<TestDesignerAmp*>(d->wrapped().get()) : nullptr;
            ASSERT_NE(amps[i], nullptr);
        }
        // The amp's own state: the noise gate and the tone stack off.
        for (auto* a : amps)
            for (auto& b : a->blocks)
                if (b->id == "zema.noisegate" || b->id == "zema.tonestack") b->on = b->origin = false;
    }
    // Joins the ids of the modules that are on, in block order, so a comparison with its result
    // checks their order as well.
    std::string running(TestDesignerAmp* a) {
        std::string s;
        for (auto& b : a->blocks)
            if (b->on) s += (s.empty() ? "" : ",") + b->id;
        return s;
    }
    Rig rig;
    TestDesignerAmp* amps[2] = {nullptr, nullptr};
};

} // namespace

TEST_F(OutputSettings, ScenarioModulesAreForcedWhileEnabled) {
    ASSERT_TRUE(rig.path->SwitchGlobalSettings(0));
    EXPECT_EQ(running(amps[0]), "zema.preamp,zema.poweramp,ZEMA.Cab2"); // disabled: nothing forced yet
    ASSERT_TRUE(rig.path->ToggleOutputSettingStatus(true));
    for (auto* a : amps) EXPECT_EQ(running(a), "zema.preamp");
    ASSERT_TRUE(rig.path->SwitchGlobalSettings(3));
    // The tone stack, off in the amp's own state, is forced on here and must be off again after
    // the settings are disabled. The noise gate stays off throughout.
    EXPECT_EQ(running(amps[1]), "zema.preamp,zema.tonestack,zema.poweramp,ZEMA.Cab2");
    rig.path->ToggleOutputSettingStatus(false);
    for (auto* a : amps) EXPECT_EQ(running(a), "zema.preamp,zema.poweramp,ZEMA.Cab2");
    EXPECT_FALSE(rig.model->globalEQ()->IsActive());
}

TEST_F(OutputSettings, BadScenarioIsRefused) {
    ASSERT_TRUE(rig.path->SwitchGlobalSettings(1));
    EXPECT_FALSE(rig.path->SwitchGlobalSettings(4));
    EXPECT_FALSE(rig.path->SwitchGlobalSettings(-1));
    // A refused number leaves the earlier choice of 1 in place.
    EXPECT_EQ(rig.path->GetCurrentGloableSettings()["scenario_type"], 1);
    EXPECT_TRUE(rig.path->GetOutputSettingScenarioStatusByType(7).empty());
}

TEST_F(OutputSettings, BypassWhileDisabledTakesEffectWhenEnabled) {
    rig.path->SwitchGlobalSettings(3);
    // Module 2 is the power amp, and false means that it doesn't run. Scenario 3 would otherwise
    // have it on, so its silence after enabling comes from this call.
    EXPECT_TRUE(rig.path->SetBypassStatus(2, false));
    EXPECT_TRUE(amps[0]->running("zema.poweramp"));
    rig.path->ToggleOutputSettingStatus(true);
    EXPECT_FALSE(amps[0]->running("zema.poweramp"));
    EXPECT_TRUE(amps[0]->running("zema.preamp"));
}

TEST_F(OutputSettings, AllSettingsRoundTrip) {
    // The scenario is chosen first, so the edits that follow are made with scenario 2 selected.
    rig.path->SwitchGlobalSettings(2);
    rig.path->SetGlobalEqParam(1, 0.8f);
    rig.path->SetGlobalEqEnable(true);
    rig.path->SetBypassStatus(0, false);
    rig.path->ToggleOutputSettingStatus(true);
    EXPECT_TRUE(rig.model->globalEQ()->IsActive());
    EXPECT_FLOAT_EQ(rig.model->globalEQ()->getParameter(1), 0.8f);
    const Json::Value all = rig.path->GetAllGloableSettings();
    EXPECT_EQ(all["Selected"], 2);
    EXPECT_TRUE(all["enabled"].asBool());
    ASSERT_EQ(all["output_setting"].size(), 4u);

    Rig other;
    EXPECT_TRUE(other.path->SetAllGloableSettings(all));
    // The JSON shows that everything was stored; the live EQ checked next shows that it was also
    // applied.
    EXPECT_EQ(other.path->GetAllGloableSettings(), all);
    EXPECT_TRUE(other.model->globalEQ()->IsActive());
    EXPECT_FLOAT_EQ(other.model->globalEQ()->getParameter(1), 0.8f);

    // Two scenarios, then a null one: the first two are applied, and the answer is false.
    Json::Value partial = all;
    partial["output_setting"][1]["eq_enabled"] = false;
    partial["output_setting"][2] = Json::Value();
    Rig third;
    EXPECT_FALSE(third.path->SetAllGloableSettings(partial));
    EXPECT_FALSE(third.path->GetOutputSettingScenarioStatusByType(1)["eq_enabled"].asBool());
    // A value that is no object at all is refused too.
    EXPECT_FALSE(third.path->SetAllGloableSettings(Json::Value("junk")));
}

TEST_F(OutputSettings, SilentSpectrumIsTheLowestFloat) {
    // Twelve blocks of 1024 samples are run before the spectrum is read.
    for (int b = 0; b < 12; ++b) {
        enginetest::Block block(1024);
        auto p = block.param();
        rig.path->Process(&p);
    }
    const Json::Value fft = rig.path->GetOutputSettingFFTData();
    ASSERT_EQ(fft.size(), 512u);
    // A float converts to double exactly, so plain equality holds. The value is finite, which
    // matters because JSON has no way to write minus infinity.
    for (const auto& v : fft) ASSERT_EQ(v.asDouble(), -3.4028234663852886e38);
}

TEST_F(OutputSettings, DefaultsAfterConstruction) {
    // A new rig is used because SetUp has already changed the fixture's own.
    Rig r;
    EXPECT_FALSE(r.model->globalEQ()->IsActive());
    for (int i = 0; i < r.model->globalEQ()->getNumParameters(); ++i) EXPECT_FLOAT_EQ(r.model->globalEQ()->getParameter(i), 0.5f);
    const Json::Value s0 = r.path->GetOutputSettingScenarioStatusByType(0);
    // Only module 0 is active, in line with the lone preamp that scenario 0 leaves running in the
    // first test.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s0["amp_modules"][k]["active"].asBool(), k == 0);
    EXPECT_EQ(r.path->GetCurrentGloableSettings()["scenario_type"], 3);
    EXPECT_FALSE(r.path->GetOutputSettingEnableStatus());
}
