// The amp list's designer sections: built from the category files and amp folders, reread only
// when a file changed, favourites kept, gone amps dropped from the category file, cab
// descriptions and tone-matching marks read from the amp's data.
#include "PresetsTestSupport.h"
#include "app/AmpHelpers.h"
#include "presets/AmpListUpdater.h"

#include <gtest/gtest.h>

using namespace presetstest;
using ov::AmpListUpdater;

namespace {

struct Designers {
  apptest::TempRoot root;
  fs::path first() const { return ZemaAmpHelper().docPath(); }
  fs::path second() const { return ZemaAmp2Helper().docGlobalPresets(); }
  fs::path secondConfig() const { return second() / "cate.json"; }
  // An amp folder of the second designer with a name and a data document.
  void amp2(const std::string& sub, const std::string& id, const std::string& name, const Json::Value& data = {}) {
    spit(second() / sub / id / "meta.json", "{\"displayName\": \"" + name + "\"}");
    writeJson(second() / sub / id / "data.json", data.isNull() ? parse("{}") : data);
  }
  static void later(const fs::path& p, int seconds) { fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(seconds)); }
};

Json::Value amps(const Json::Value& section, const std::string& category) {
  for (const auto& c : section)
    if (c["category"] == category) return c["ampList"];
  return Json::Value();
}
Json::Value byId(const Json::Value& list, const std::string& id) {
  for (const auto& e : list)
    if (e["dspId"] == id) return e;
  return Json::Value();
}

Json::Value dataWith(const std::string& items) { return parse("{\"sigPath\": {\"blocks\": {\"items\": " + items + "}}}"); }

}  // namespace

TEST(AmpList, BuildsRereadsOnlyChangesAndKeepsFavourites) {
  Designers d;
  spit(d.secondConfig(), R"([{"category": "Mine", "category_path": "mine", "amps": [{"id": "A"}, {"id": "B"}]}])");
  d.amp2("mine", "A", "Amp A");
  d.amp2("mine", "B", "Amp B");
  AmpListUpdater u;
  Json::Value doc = parse(R"({"ZEMA_FX_2": []})");
  ASSERT_TRUE(u.rebuild(&doc));
  const Json::Value list = amps(doc["ZEMA_AMP_2"], "Mine");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(byId(list, "A")["displayName"], "Amp A");
  EXPECT_EQ(byId(list, "B")["category"], "Mine");
  EXPECT_EQ(doc["ZEMA_AMP"], Json::Value(Json::arrayValue));  // no first designer
  EXPECT_EQ(doc["ZEMA_FX_2"], Json::Value(Json::arrayValue));

  // The page marks B; an unchanged second designer rebuilds nothing (the missing first one is
  // rebuilt empty every time).
  for (auto& c : doc["ZEMA_AMP_2"])
    for (auto& e : c["ampList"])
      if (e["dspId"] == "B") e["isFavorite"] = true;
  Json::Value again = doc;
  EXPECT_TRUE(u.rebuild(&again));
  EXPECT_EQ(again, doc);

  // A touched meta file is reread; B moves to another category and stays a favourite.
  spit(d.second() / "mine" / "A" / "meta.json", R"({"displayName": "Amp A2"})");
  Designers::later(d.second() / "mine" / "A" / "meta.json", 3);
  spit(d.secondConfig(), R"([{"category": "Mine", "category_path": "mine", "amps": [{"id": "A"}]},
                             {"category": "Other", "category_path": "mine", "amps": [{"id": "B"}]}])");
  Designers::later(d.secondConfig(), 3);
  ASSERT_TRUE(u.rebuild(&doc));
  EXPECT_EQ(byId(amps(doc["ZEMA_AMP_2"], "Mine"), "A")["displayName"], "Amp A2");
  EXPECT_EQ(byId(amps(doc["ZEMA_AMP_2"], "Other"), "B")["isFavorite"], Json::Value(true));

  // Without the category file the section is emptied.
  fs::remove(d.secondConfig());
  EXPECT_TRUE(u.rebuild(&doc));
  EXPECT_EQ(doc["ZEMA_AMP_2"], Json::Value(Json::arrayValue));
}

TEST(AmpList, AGoneAmpLeavesTheCategoryFileWhichIsRenumbered) {
  Designers d;
  spit(d.secondConfig(), R"([{"category": "C", "category_path": "c",
      "amps": [{"id": "Gone", "display_order": 0}, {"id": "X", "display_order": 1}, {"id": "../escape"}]}])");
  d.amp2("c", "X", "X");
  AmpListUpdater u;
  Json::Value doc = parse("{}");
  u.rebuild(&doc);
  const Json::Value config = readJson(d.secondConfig());
  const Json::Value& list = config[0]["amps"];
  ASSERT_EQ(list.size(), 2u);  // the unsafe entry is not ours to judge and stays
  EXPECT_EQ(list[0]["id"], "X");
  EXPECT_EQ(list[0]["display_order"], 0);
  EXPECT_EQ(list[1]["id"], "../escape");
  ASSERT_EQ(amps(doc["ZEMA_AMP_2"], "C").size(), 1u);

  // The first designer's file, amps straight under its presets folder.
  spit(d.first() / "cate.idx", R"([{"category": "Old", "amps": [{"id": "F"}]}])");
  spit(d.first() / "GlobalPresets" / "F" / "meta.json", R"({"displayName": "First"})");
  ASSERT_TRUE(u.rebuild(&doc));
  EXPECT_EQ(amps(doc["ZEMA_AMP"], "Old")[0]["displayName"], "First");
  // An amp whose files do not parse never enters the store; its category does, listed empty
  // from the next rebuild on.
  spit(d.second() / "c" / "Y" / "meta.json", "{ broken");
  spit(d.secondConfig(), R"([{"category": "C", "category_path": "c", "amps": [{"id": "X"}, {"id": "Y"}]},
                             {"category": "Empty", "category_path": "c", "amps": [{"id": "Y"}]}])");
  Designers::later(d.secondConfig(), 3);
  u.rebuild(&doc);
  EXPECT_EQ(amps(doc["ZEMA_AMP_2"], "C").size(), 1u);
  ASSERT_EQ(u.secondStore().count("Empty"), 1u);
  EXPECT_TRUE(u.secondStore().at("Empty").empty());
}

TEST(AmpList, ToneMatchingMarks) {
  struct Case {
    const char* items;
    bool expected;
  } cases[] = {
      {R"([{"id": "zema.toneMatching", "params": [{"id": 102, "value": [0, 0, 0.5]}]}])", true},
      {R"([{"id": "zema.toneMatching", "params": [{"id": 102, "value": [0, 0, 0]}]}])", false},
      {R"([{"id": "zema.toneMatching", "params": [{"id": 0, "value": [1]}]}])", true},
      {R"([{"id": "zema.toneMatching", "params": [{"id": 105, "value": [1]}]}])", false},
      {R"([{"id": "zema.toneMatching", "params": [{"id": 101, "value": 1}]}])", false},
      {R"([{"id": "zema.toneMatching", "isActive": false, "params": [{"id": 101, "value": [1]}]},
           {"id": "zema.toneMatching", "params": [{"id": 101, "value": [1]}]}])", false},
      {R"([{"id": "zema.toneMatching", "isActive": true, "params": [{"id": 104, "value": [0.001]}]}])", true},
      {R"([{"id": "zema.eq", "params": [{"id": 101, "value": [1]}]}])", false},
      {R"("not a list")", false},
  };
  for (const Case& c : cases) EXPECT_EQ(AmpListUpdater::HasToneMatching(dataWith(c.items)), c.expected) << c.items;
  EXPECT_FALSE(AmpListUpdater::HasToneMatching(Json::Value()));
}

TEST(AmpList, CabDescriptionsComeFromTheirTable) {
  Designers d;
  spit(d.root.res / "HTML" / "Config" / "cabZa2List.json",
       R"([{"type": "CAB_2", "cabs": [{"value": 0.25, "description": "Plain 250"}, {"value": 0.001, "name": "One"}]},
           {"type": "CAB_2_CELESTION", "cabs": [{"value": 0.25, "description": "Celestion 250"}]}])");
  AmpListUpdater u;
  struct Case {
    const char* items;
    const char* expected;
  } cases[] = {
      {R"([{"id": "zema.cab2celestion", "params": [{"id": 0, "value": 0.25}]}])", "Celestion 250"},
      {R"([{"id": "zema.cab2", "params": [{"id": 0, "value": 0.25}]}])", "Plain 250"},
      {R"([{"id": "zema.cab2", "params": [{"id": 1, "value": 0.25}, {"id": 0, "value": 0.001}]}])", "One"},
      {R"([{"id": "zema.cab2", "params": [{"id": 0, "value": 0.5}]}])", ""},
      {R"([{"id": "zema.eq", "params": [{"id": 0, "value": 0.25}]}])", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(u.CabDescription(dataWith(c.items)), c.expected) << c.items;
  EXPECT_EQ(u.CabDescription(parse("{}")), "");

  spit(d.secondConfig(), R"([{"category": "C", "category_path": "c", "amps": [{"id": "T"}]}])");
  d.amp2("c", "T", "Tone", dataWith(R"([{"id": "zema.cab2celestion", "params": [{"id": 0, "value": 0.25}]},
                                        {"id": "zema.toneMatching", "params": [{"id": 103, "value": [0.2]}]}])"));
  Json::Value doc = parse("{}");
  u.rebuild(&doc);
  const Json::Value t = amps(doc["ZEMA_AMP_2"], "C")[0];
  EXPECT_EQ(t["cabDescription"], "Celestion 250");
  EXPECT_EQ(t["hasToneMatching"], Json::Value(true));
  EXPECT_EQ(t["isFavorite"], Json::Value(false));
  // Without a readable list document the files are still remembered, and nothing is rebuilt.
  AmpListUpdater v;
  EXPECT_FALSE(v.rebuild(nullptr));
  EXPECT_EQ(v.secondStore().at("C").size(), 1u);
}
