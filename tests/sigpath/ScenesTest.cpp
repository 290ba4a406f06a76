/*
 * Checks scenes: four numbered slots that each hold a variation of one chain, over a shared base.
 * ExpandSceneSlot opens the slots, with the chain's values at that moment as the base; edits made
 * for a scene then change both its slot and the live chain. LoadScene puts a slot's values on the
 * chain and takes the base for whatever the slot doesn't set, and CollapseSceneSlot returns to the
 * base. The tests therefore load another scene before they read a value, so that it comes from the
 * slot and not from the last live edit.
 */
#include "SigPathTestSupport.h"

#include <gtest/gtest.h>

using sigpathtest::Rig;

namespace {

class Scenes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sigpathtest::kSigPathFxRegistered && enginetest::kTestFxRegistered);
        float bpm = 0;
        ASSERT_TRUE(rig.path->loadPresetFromString(sigpathtest::presetOf({"ZA2.JTM45", "Test.Scale", "Test.Meter"}, 100), bpm));
        // These two values are set before any test expands the slots, so they become the base:
        // 0.25 and 0.1 are what an unedited scene must give back.
        rig.path->SetFxParameter(scale, 0, 0.25f);
        rig.path->SetFxParameter(scale, 1, 0.1f);
    }
    // Reads the live chain, not a slot.
    float p(int param) { return rig.path->GetFxParameter(scale, param); }
    Rig rig;
    const ov::FxIndex scale{0, 0, 1};
    const ov::FxIndex meter{0, 0, 2};
};

// Null items are kept as elements, so they hold their place when the array is used as a list of
// slots.
Json::Value arrayOf(std::initializer_list<Json::Value> items) {
    Json::Value a(Json::arrayValue);
    for (const auto& i : items) a.append(i);
    return a;
}

// Counts the key at every depth, also below a match: an object "a" that holds another "a" counts
// as 2.
int countKey(const Json::Value& v, const std::string& key) {
    int n = 0;
    if (v.isObject()) {
        for (const auto& k : v.getMemberNames()) n += (k == key) + countKey(v[k], key);
    } else if (v.isArray()) {
        for (const auto& e : v) n += countKey(e, key);
    }
    return n;
}

// An empty list under "Parameters" is accepted, and nothing below that key is searched. An empty
// array anywhere else, at any depth, gives true.
bool hasEmptyArrays(const Json::Value& v) {
    if (v.isArray()) {
        if (v.empty()) return true;
        for (const auto& e : v)
            if (hasEmptyArrays(e)) return true;
    } else if (v.isObject()) {
        for (const auto& k : v.getMemberNames())
            if (k != "Parameters" && hasEmptyArrays(v[k])) return true;
    }
    return false;
}

} // namespace

TEST_F(Scenes, SceneHoldsItsValueAndOtherScenesTheBase) {
    rig.path->ExpandSceneSlot();
    EXPECT_TRUE(rig.path->isSceneSlotExpanding());
    rig.path->SetFxParameterForScene(0, scale, 0, 0.5f);
    rig.path->ToggleFxForScene(0, meter, false);
    EXPECT_FLOAT_EQ(p(0), 0.5f); // the live value follows the edit
    // Slot 1 was never edited, so loading it must undo both edits made for slot 0.
    rig.path->LoadScene(1);
    EXPECT_FLOAT_EQ(p(0), 0.25f);
    EXPECT_TRUE(rig.path->IsActive(meter));
    const Json::Value slot0 = rig.path->LoadScene(0);
    EXPECT_FLOAT_EQ(p(0), 0.5f);
    // The scene never set parameter 1, so its value comes from the base.
    EXPECT_FLOAT_EQ(p(1), 0.1f);
    EXPECT_FALSE(rig.path->IsActive(meter));
    EXPECT_TRUE(slot0["edited"].asBool());
    EXPECT_EQ(rig.path->GetLatestEditedSceneSlot(), 0);
    // -1 answers the base and changes nothing.
    EXPECT_TRUE(rig.path->LoadScene(-1)["iTonesPreset"].isObject());
    EXPECT_EQ(rig.path->GetLatestEditedSceneSlot(), 0);
    // 4 is just past the last slot and -2 just below the special -1. Unlike -1, both answer null
    // and reset the latest edited slot.
    for (int bad : {4, -2}) {
        EXPECT_TRUE(rig.path->LoadScene(bad).isNull());
        EXPECT_EQ(rig.path->GetLatestEditedSceneSlot(), -1);
    }
    rig.path->CollapseSceneSlot();
    EXPECT_FALSE(rig.path->isSceneSlotExpanding());
    EXPECT_FLOAT_EQ(p(0), 0.25f);
    EXPECT_TRUE(rig.path->IsActive(meter));
}

TEST_F(Scenes, EditsWhileClosedAreIgnoredAndRepeatedEditsKeepOneElement) {
    rig.path->SetFxParameterForScene(0, scale, 0, 0.6f);
    EXPECT_TRUE(rig.path->sceneSlot(0).isNull());
    EXPECT_FLOAT_EQ(p(0), 0.6f); // the live call still runs
    rig.path->ExpandSceneSlot();
    rig.path->SetFxParameterForScene(2, scale, 0, 0.3f);
    rig.path->SetFxParameterForScene(2, scale, 0, 0.4f);
    // Group 0, effect 1 is the scale; the tests find it by position, as all three effects are
    // stored in the slot.
    const Json::Value entry = rig.path->sceneSlot(2)["iTonesPreset"]["Fxs"][0]["Fxs"][1];
    int matches = 0;
    for (const auto& e : entry["Parameters"])
        if (e["index"] == 0) {
            ++matches;
            // The slot holds the float widened to double, about 0.400000006, which differs from
            // the literal 0.4.
            EXPECT_DOUBLE_EQ(e["value"].asDouble(), double(0.4f));
        }
    EXPECT_EQ(matches, 1);
}

TEST_F(Scenes, NamesCountsAndStatus) {
    EXPECT_EQ(rig.path->GetSceneName(0), "Untitled");
    EXPECT_EQ(rig.path->GetSceneName(3), "Untitled");
    EXPECT_EQ(rig.path->GetSceneStatus()["edited"], arrayOf({false, false, false, false}));
    EXPECT_EQ(rig.path->GetSceneCount(), 0);
    for (int bad : {-1, 4, 40}) {
        rig.path->SetSceneName(bad, "x");
        // For a bad slot number even the live value stays at 0.25, whereas an edit for a valid
        // slot reaches the chain although the slots are closed.
        rig.path->SetFxParameterForScene(bad, scale, 0, 0.9f);
    }
    EXPECT_EQ(rig.path->GetSceneCount(), 0);
    EXPECT_FLOAT_EQ(p(0), 0.25f);
    rig.path->SetSceneName(1, "Chorus");
    EXPECT_EQ(rig.path->GetSceneName(1), "Chorus");
    // A name alone makes a slot count as edited, without expanding the slots.
    EXPECT_EQ(rig.path->GetSceneCount(), 1);
    EXPECT_TRUE(rig.path->GetSceneStatus()["edited"][1].asBool());
}

TEST_F(Scenes, SaveAndReloadGiveTheSameScene) {
    rig.path->ExpandSceneSlot();
    rig.path->SetFxParameterForScene(0, scale, 0, 0.5f);
    rig.path->SetSceneName(2, "Solo");
    // Makes the live chain differ from the base just before saving: 0.5 against 0.25. If the live
    // values were saved as the base, scene 1 would come back with 0.5 below.
    rig.path->LoadScene(0);
    const std::string file = (rig.product.root / "scenes.preset").string();
    ASSERT_TRUE(rig.path->SerializeToPresetFile(file, "S", "1.8", 100.0f));
    EXPECT_FLOAT_EQ(p(0), 0.5f); // the chain goes back to the scene being edited

    Rig other;
    float bpm = 0;
    ASSERT_TRUE(other.path->loadPreset(file, bpm));
    EXPECT_EQ(other.path->GetSceneName(2), "Solo");
    // The file also carries which slot was being edited.
    EXPECT_EQ(other.path->GetLatestEditedSceneSlot(), 0);
    other.path->ExpandSceneSlot();
    other.path->LoadScene(1);
    EXPECT_FLOAT_EQ(other.path->GetFxParameter(scale, 0), 0.25f); // saved with the base's values
    other.path->LoadScene(0);
    EXPECT_FLOAT_EQ(other.path->GetFxParameter(scale, 0), 0.5f);
    EXPECT_FLOAT_EQ(other.path->GetFxParameter(scale, 1), 0.1f);
}

TEST_F(Scenes, EmptySlotsKeepTheirNumbersAcrossSaveAndLoad) {
    Json::Value scenes(Json::objectValue);
    scenes["latestEditedSceneSlot"] = 2;
    scenes["slot"] = Json::Value(Json::arrayValue);
    Json::Value a(Json::objectValue), c(Json::objectValue);
    a["slotName"] = "A";
    c["slotName"] = "C";
    scenes["slot"].append(a);
    // The null holds slot 1 open. If it were dropped on saving, "C" would move to slot 1 and the
    // saved number 2 would point past it.
    scenes["slot"].append(Json::Value());
    scenes["slot"].append(c);
    rig.path->SetAllSceneSlotStatus(scenes);
    const std::string text = rig.path->SerializeToString("S", "1.8", 100.0f);
    Rig other;
    float bpm = 0;
    ASSERT_TRUE(other.path->loadPresetFromString(text, bpm));
    EXPECT_EQ(other.path->GetSceneName(0), "A");
    EXPECT_TRUE(other.path->sceneSlot(1).isNull());
    EXPECT_EQ(other.path->GetSceneName(2), "C");
    EXPECT_EQ(other.path->GetLatestEditedSceneSlot(), 2);
}

TEST_F(Scenes, CleanUpLeavesNoPlaceholderNorEmptyPathOrGroup) {
    rig.path->ExpandSceneSlot();
    Json::Value scenes(Json::objectValue);
    Json::Value named(Json::objectValue);
    named["slotName"] = "Empty";
    // Three nulls put the named slot at number 3. It has a name but no effect data.
    scenes["slot"] = arrayOf({Json::Value(), Json::Value(), Json::Value(), named});
    rig.path->SetAllSceneSlotStatus(scenes);
    rig.path->LoadScene(3); // a slot without data gets one placeholder per effect
    EXPECT_EQ(countKey(rig.path->sceneSlot(3), "for_display"), 3);
    // Gives the clean-up a slot with a real edit next to the one that holds only placeholders.
    rig.path->SetFxParameterForScene(1, scale, 0, 0.7f);
    rig.path->ClearSceneRedundantData();
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(countKey(rig.path->sceneSlot(k), "for_display"), 0);
        for (const auto& group : rig.path->sceneSlot(k)["iTonesPreset"]["Fxs"])
            EXPECT_FALSE(hasEmptyArrays(group)) << rig.path->sceneSlot(k).toStyledString();
    }
    // Slot -1 is the base, which the clean-up must leave in place.
    EXPECT_FALSE(rig.path->sceneSlot(-1).isNull());
}

// After a clean-up dropped the groups of a slot that stores nothing for them, an edit still
// lands on the effect it names, found by its identity.
TEST_F(Scenes, EditsAfterCleanUpFindTheirEffectByIdentity) {
    rig.path->ExpandSceneSlot();
    rig.path->SetFxParameterForScene(1, meter, 0, 0.9f);
    // Only the meter's entry is stored; the clean-up keeps it, at position 0 of its group.
    Json::Value slot1 = rig.path->sceneSlot(1);
    // Moves the meter's entry from position 2 to position 0, so positions in the slot no longer
    // match those in the chain.
    slot1["iTonesPreset"]["Fxs"][0]["Fxs"] = arrayOf({slot1["iTonesPreset"]["Fxs"][0]["Fxs"][2]});
    Json::Value scenes(Json::objectValue);
    scenes["slot"] = arrayOf({Json::Value(), slot1});
    rig.path->SetAllSceneSlotStatus(scenes);
    rig.path->ClearSceneRedundantData();
    // The scale is effect 1 in the chain, but the slot now holds a single entry. A lookup by
    // position would miss it or hit the wrong effect.
    rig.path->SetFxParameterForScene(1, scale, 0, 0.3f);
    // Sets the chain back to the base first; otherwise 0.3 could still be the live value left by
    // the edit.
    rig.path->LoadScene(2);
    EXPECT_FLOAT_EQ(p(0), 0.25f);
    rig.path->LoadScene(1);
    EXPECT_FLOAT_EQ(p(0), 0.3f);
    EXPECT_FLOAT_EQ(rig.path->GetFxParameter(meter, 0), 0.9f);
}

TEST_F(Scenes, PresetLoadRenewsTheBase) {
    rig.path->ExpandSceneSlot();
    float bpm = 0;
    ASSERT_TRUE(rig.path->loadPresetFromString(sigpathtest::presetOf({"ZA2.JTM45", "Test.Meter"}, 100), bpm));
    // This comes after the load, so it changes only the live value and not the base. A 0.8 after
    // LoadScene would mean that the base was never applied, and 0.25 that it was still the old
    // chain's.
    rig.path->SetFxParameter(ov::FxIndex{0, 0, 1}, 0, 0.8f);
    rig.path->LoadScene(0);
    // The base is the new chain's: its meter keeps its value, and no value of the old chain's
    // second block (the scale) reaches it.
    EXPECT_FLOAT_EQ(rig.path->GetFxParameter(ov::FxIndex{0, 0, 1}, 0), 0.0f);
    const Json::Value base = rig.path->LoadScene(-1);
    EXPECT_EQ(base["iTonesPreset"]["Fxs"][0]["Fxs"].size(), 2u);
}

TEST_F(Scenes, ClearAllSceneLeavesUntitledCopiesOfTheBase) {
    rig.path->ExpandSceneSlot();
    rig.path->SetFxParameterForScene(0, scale, 0, 0.5f);
    rig.path->ClearAllScene();
    // Clearing also takes the live chain back from 0.5 to the base.
    EXPECT_FLOAT_EQ(p(0), 0.25f);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(rig.path->GetSceneName(k), "Untitled");
        EXPECT_FALSE(rig.path->sceneSlot(k)["edited"].asBool());
    }
    EXPECT_EQ(rig.path->GetSceneCount(), 0);
}

TEST_F(Scenes, MalformedSlotDataIsReadThroughDefaults) {
    Json::Value scenes(Json::objectValue);
    // A slot number given as text is read as -1, no slot.
    scenes["latestEditedSceneSlot"] = "two";
    Json::Value bad(Json::objectValue);
    bad["slotName"] = 7;
    bad["edited"] = true;
    bad["iTonesPreset"]["Fxs"] = Json::Value(Json::arrayValue);
    Json::Value g(Json::objectValue);
    g["purpose"] = "single";
    g["Fxs"] = Json::Value(Json::arrayValue);
    Json::Value e(Json::objectValue);
    e["uniqueid"] = "preset-1";
    e["active"] = "yes";
    Json::Value nan(Json::objectValue);
    nan["index"] = 0;
    nan["value"] = "NaN";
    // Three kinds of bad parameter: a string, an object without an index, and a value that is text
    // instead of a number.
    e["Parameters"] = arrayOf({"x", Json::Value(Json::objectValue), nan});
    g["Fxs"] = arrayOf({Json::Value(), e, 42});
    bad["iTonesPreset"]["Fxs"] = arrayOf({g, "junk"});
    // The second slot is a bare number, so even the outermost level has the wrong type.
    scenes["slot"] = arrayOf({bad, 5});
    rig.path->SetAllSceneSlotStatus(scenes);
    EXPECT_EQ(rig.path->GetLatestEditedSceneSlot(), -1);
    rig.path->ExpandSceneSlot();
    rig.path->LoadScene(0);
    rig.path->LoadScene(1);
    // None of the bad values may reach the chain, and none of the calls may throw, as jsoncpp does
    // on some conversions between types.
    EXPECT_FLOAT_EQ(p(0), 0.25f);
    EXPECT_FALSE(rig.path->SerializeToString("S", "1.8", 100.0f).empty());
}

// A plain-number parameter (a time in ms) keeps its value when a scene brings it back, and a
// scene's value outside the parameter's own range is held to that range.
TEST(ScenesValues, PlainNumberParametersKeepTheirValues) {
    ASSERT_TRUE(sigpathtest::kSigPathFxRegistered && enginetest::kTestFxRegistered);
    Rig rig;
    float bpm = 0;
    ASSERT_TRUE(rig.path->loadPresetFromString(sigpathtest::presetOf({"ZA2.JTM45", "ZA2.TimeModeler"}, 100), bpm));
    const ov::FxIndex tm{0, 0, 1};
    // 2500 lies far outside 0 to 1, so treating the parameter as a normalised value would show at
    // once.
    rig.path->SetFxParameter(tm, 33, 2500.f);
    ASSERT_FLOAT_EQ(rig.path->GetFxParameter(tm, 33), 2500.f);
    rig.path->ExpandSceneSlot();
    rig.path->SetFxParameterForScene(0, tm, 33, 3000.f);
    rig.path->SetFxParameterForScene(1, tm, 33, 1e9f);
    // The last edit left an extreme live value, so the unedited scene has to bring back 2500 from
    // the base.
    rig.path->LoadScene(2);
    EXPECT_FLOAT_EQ(rig.path->GetFxParameter(tm, 33), 2500.f);
    rig.path->LoadScene(0);
    EXPECT_FLOAT_EQ(rig.path->GetFxParameter(tm, 33), 3000.f);
    rig.path->LoadScene(1);
    // The two checks bracket the result: above 3000 it can't be left over from scene 0, and up to
    // 6000 it has been limited from 1e9.
    EXPECT_LE(rig.path->GetFxParameter(tm, 33), 6000.f);
    EXPECT_GT(rig.path->GetFxParameter(tm, 33), 3000.f);
}

// Loading a scene that leaves an effect off does not switch it off again: that would fade the
// signal through it to silence and back, a dropout on every scene switch.
TEST(ScenesSwitching, AnEffectLeftOffDoesNotDropTheSignal) {
    ASSERT_TRUE(sigpathtest::kSigPathFxRegistered && enginetest::kTestFxRegistered);
    Rig held, switched;
    const ov::FxIndex flanger{0, 0, 1};
    // Both rigs get the same treatment, so any later difference can only come from the scene load.
    for (Rig* r : {&held, &switched}) {
        float bpm = 0;
        ASSERT_TRUE(r->path->loadPresetFromString(sigpathtest::presetOf({"ZA2.JTM45", "ZA2.EVH117"}, 100), bpm));
        r->path->DeactivateFx(flanger);
        r->path->ExpandSceneSlot();
        // Lets the fade from switching the effect off run out before the comparison starts.
        r->run(8);
    }
    switched.path->LoadScene(1);
    for (int b = 0; b < 4; ++b) {
        // Both rigs run one block at a time in step, and the output is compared sample by sample,
        // so even a short dip right after the switch is caught.
        const std::vector<float> want = held.run(1), got = switched.run(1);
        for (size_t i = 0; i < want.size(); ++i) ASSERT_FLOAT_EQ(got[i], want[i]) << "block " << b << " sample " << i;
    }
    EXPECT_FALSE(switched.path->IsActive(flanger));
}
