// The guitar-modelling lists on disk and the manager that keeps them consistent.
#include <gtest/gtest.h>

#include "libraries/GuitarModelingLists.h"
#include "libraries/LibrariesTestSupport.h"

namespace {

namespace fs = std::filesystem;
using ov::libraries::GuitarModelingMgr;

// Fixture for the list tests. The static helpers build entries in the JSON shape of the list
// files, and a test either writes them as files under folder() and loads them, or pushes them
// straight into m_items to start from a known state in memory. Pushing touches no file; the disk
// changes when a list or the manager saves.
class GuitarModelingLists : public ::testing::Test {
protected:
  fs::path folder() const { return fs::path(ZemaZa2Helper().docModulePresets()) / "zema.guitarmodeling"; }
  void write(const std::string& file, const std::string& text) { apptest::spit(folder() / file, text); }
  static Json::Value instrument(const std::string& id, Json::Value profiles = Json::Value(Json::arrayValue)) {
    Json::Value v(Json::objectValue);
    v["instrumentId"] = id;
    v["nickName"] = "Nick " + id;
    v["profilingList"] = profiles;
    return v;
  }
  // The set starts without profiles; AddProfilingData fills binaryParam with entries that carry an
  // "id".
  static Json::Value profileSet(const std::string& id) {
    Json::Value v(Json::objectValue);
    v["instrumentId"] = id;
    v["binaryParam"] = Json::Value(Json::arrayValue);
    return v;
  }
  // A one-number payload, so a test can tell by the value which of several writes survived.
  static Json::Value data(double x) {
    Json::Value v(Json::arrayValue);
    v.append(x);
    return v;
  }
  static Json::Value ints(std::initializer_list<int> v) {
    Json::Value a(Json::arrayValue);
    for (int x : v) a.append(x);
    return a;
  }
  libtest::Tree tree;
};

TEST_F(GuitarModelingLists, FirstStartAndFirstWrite) {
  GuitarModelingMgr m;
  // No list file has been written here, so loading has to cope with missing files: the lists stay
  // empty, the time stamp stays 0, and a list without a file still validates as up to date.
  m.loadAll();
  EXPECT_EQ(m.m_instrumentList.count(), 0);
  EXPECT_EQ(m.m_profilingList.timeStamp(), 0);
  EXPECT_TRUE(m.m_presetList.validateFileSystemTimeStamp());
  Json::Value empty(Json::objectValue);
  empty["GuitarModelingPresetList"] = Json::Value(Json::arrayValue);
  EXPECT_EQ(m.m_presetList.serializedToJson(), empty);
  m.m_instrumentList.m_items.PushBack(new Json::Value(instrument("A")));
  EXPECT_TRUE(m.m_instrumentList.updateListToFileSystem());
  EXPECT_EQ(libtest::readJson(folder() / "InstrumentList.json")["InstrumentList"][0]["instrumentId"], "A");
  // Saving must also bring the remembered time stamp in step with the file, or the list's own
  // write would look like a change made by another instance.
  EXPECT_TRUE(m.m_instrumentList.validateFileSystemTimeStamp());
  EXPECT_EQ(m.m_instrumentList.GetNickName("A"), "Nick A");
  EXPECT_EQ(m.m_instrumentList.GetNickName(""), "");
}

TEST_F(GuitarModelingLists, ShippedListsStartEmpty) {
  // The shipped files must be in place before loadAll(). The lists are just as empty as on a first
  // start, but now a file stands behind them, which shows in the non-zero time stamp.
  ZemaZa2Helper().setupBundleToDoc(false);
  GuitarModelingMgr m;
  m.loadAll();
  // The casts are needed because a braced list in a range-for must have one element type, and the
  // three lists are different classes.
  for (const auto* l : {static_cast<ov::libraries::GuitarModelingFileSystem*>(&m.m_instrumentList),
                        static_cast<ov::libraries::GuitarModelingFileSystem*>(&m.m_profilingList),
                        static_cast<ov::libraries::GuitarModelingFileSystem*>(&m.m_presetList)}) {
    EXPECT_TRUE(fs::is_regular_file(l->path())) << l->m_fileName;
    EXPECT_EQ(l->count(), 0);
    EXPECT_NE(l->timeStamp(), 0);
  }
}

TEST_F(GuitarModelingLists, FocusReloadsOnlyChangedFiles) {
  write("InstrumentList.json", R"({"InstrumentList": [{"instrumentId": "A"}]})");
  // This list is an object rather than an array, and the loader takes both. "b" comes first in the
  // text, yet entry 0 is "A" because its key "a" sorts first.
  write("ProfilingList.json", R"({"ProfilingDataList": {"b": {"instrumentId": "B"}, "a": {"instrumentId": "A"}}})");
  write("PresetList.json", R"({"GuitarModelingPresetList": []})");
  GuitarModelingMgr m;
  m.loadAll();
  ASSERT_EQ(m.m_profilingList.count(), 2);
  EXPECT_EQ((*m.m_profilingList.at(0))["instrumentId"], "A");  // an object's values in key order
  // The address is kept, not the content: re-reading an unchanged file would give equal content,
  // so only the same pointer shows that the list was left alone.
  Json::Value* kept = m.m_instrumentList.at(0);

  // Another instance rewrites the profiling list.
  GuitarModelingMgr other;
  // It has to load first, so that its save holds the two old sets plus "C", the three that m then
  // finds.
  other.loadAll();
  other.m_profilingList.m_items.PushBack(new Json::Value(profileSet("C")));
  juce::Thread::sleep(20);
  other.m_profilingList.updateListToFileSystem();
  // Moving the time two seconds ahead makes the stamp differ from the one m remembers even where
  // file times are coarse.
  fs::last_write_time(other.m_profilingList.path(), fs::file_time_type::clock::now() + std::chrono::seconds(2));
  m.reloadChanged();
  EXPECT_EQ(m.m_profilingList.count(), 3);
  EXPECT_EQ(m.m_instrumentList.at(0), kept);
}

TEST_F(GuitarModelingLists, UnreadableFileIsKeptWithTheEntries) {
  write("InstrumentList.json", R"({"InstrumentList": [{"instrumentId": "A"}]})");
  write("ProfilingList.json", R"({"ProfilingDataList": [{"instrumentId": "A"}]})");
  GuitarModelingMgr m;
  m.loadAll();
  const std::string broken = R"({"InstrumentList": [{"instrumentId": )";
  write("InstrumentList.json", broken);
  fs::last_write_time(m.m_instrumentList.path(), fs::file_time_type::clock::now() + std::chrono::seconds(2));
  // The changed stamp triggers a reload, but the text breaks off and can't be parsed. The entry
  // already in memory stays, and saving is refused so that the file's content isn't overwritten.
  m.reloadChanged();
  EXPECT_EQ(m.m_instrumentList.count(), 1);
  EXPECT_FALSE(m.m_instrumentList.updateListToFileSystem());
  m.AddProfilingData("A", 0, data(0.5));  // the profile is stored; the instrument file is left alone
  EXPECT_EQ(apptest::slurp(folder() / "InstrumentList.json"), broken);
  // The set on disk had no binaryParam at all, so adding the profile also has to create that
  // array.
  EXPECT_EQ(libtest::readJson(folder() / "ProfilingList.json")["ProfilingDataList"][0]["binaryParam"][0]["id"], 0);

  // A fresh instance: the broken list is empty, the others load.
  GuitarModelingMgr fresh;
  fresh.loadAll();
  EXPECT_EQ(fresh.m_instrumentList.count(), 0);
  EXPECT_EQ(fresh.m_profilingList.count(), 1);
  // Unlike m, this instance never had a good copy. Saving its empty list would wipe the file, so
  // the refusal must hold after a failed first load too.
  EXPECT_FALSE(fresh.m_instrumentList.updateListToFileSystem());
  EXPECT_EQ(apptest::slurp(folder() / "InstrumentList.json"), broken);
}

TEST_F(GuitarModelingLists, Profiles) {
  GuitarModelingMgr m;
  m.m_instrumentList.m_items.PushBack(new Json::Value(instrument("A")));
  m.m_profilingList.m_items.PushBack(new Json::Value(profileSet("A")));
  // No set belongs to "X", so the call stores nothing and doesn't even create the folder.
  m.AddProfilingData("X", 0, data(1));
  EXPECT_FALSE(fs::exists(folder()));

  // Four calls, three accepted. Id 3 is stored, 5 is added, the second 3 replaces the first
  // payload, and -1 is ignored. The instrument's profilingList gains an id on each accepted call,
  // repeats included, hence 3, 5, 3.
  m.AddProfilingData("A", 3, data(1));
  m.AddProfilingData("A", 5, data(2));
  m.AddProfilingData("A", 3, data(3));
  m.AddProfilingData("A", -1, data(4));
  Json::Value out;
  ASSERT_TRUE(m.GetProfilingData("A", 3, out));
  EXPECT_EQ(out, data(3));
  EXPECT_FALSE(m.GetProfilingData("A", 4, out));
  EXPECT_FALSE(m.GetProfilingData("", 3, out));
  const Json::Value& set = *m.m_profilingList.at(0);
  EXPECT_EQ(set["binaryParam"][0]["id"], 3);  // replaced in place
  const Json::Value ids = (*m.m_instrumentList.at(0))["profilingList"];
  EXPECT_EQ(ids, ints({3, 5, 3}));

  // One delete drops the first matching id from the instrument, so 3, 5, 3 becomes 5, 3, while the
  // profile data for 3 is gone from the set.
  m.DeleteProfilingData("A", 3);
  EXPECT_EQ((*m.m_instrumentList.at(0))["profilingList"], ints({5, 3}));
  EXPECT_TRUE(m.m_profilingList.GetProfilingData("A", 3).isNull());
  const auto before = libtest::snapshot(folder());
  // Id 42 isn't in the set, so nothing may be written; the folder must look the same before and
  // after.
  m.m_profilingList.RemoveProfilingData("A", 42);
  EXPECT_EQ(libtest::snapshot(folder()), before);
}

TEST_F(GuitarModelingLists, TemporaryPreset) {
  GuitarModelingMgr m;
  Json::Value params(Json::arrayValue);
  // With no instrument and no preset to start from, the temporary preset stays null.
  m.InitTempPresetInfo(params);
  EXPECT_TRUE(m.m_tempPreset.isNull());
  Json::Value ids(Json::arrayValue);
  ids.append(4);
  m.m_instrumentList.m_items.PushBack(new Json::Value(instrument("A", ids)));
  m.m_profilingList.m_items.PushBack(new Json::Value(profileSet("A")));
  for (const char* id : {"P1", "P2"}) {
    Json::Value p(Json::objectValue);
    p["presetId"] = id;
    p["instrumentId"] = "A";
    p["param"] = Json::Value(Json::arrayValue);
    m.m_presetList.m_items.PushBack(new Json::Value(p));
  }
  // The last preset in the list is taken, P2 and not P1. Its pickupType isn't part of the preset:
  // the 4 comes from the profilingList of instrument "A", which the preset names.
  m.InitTempPresetInfo(params);
  EXPECT_EQ(m.m_tempPreset["presetId"], "P2");
  EXPECT_EQ(m.m_tempPreset["pickupType"], 4);
  m.m_tempPreset["presetId"] = "kept";
  // Initialising fills only a null temporary preset, so one that is already being edited survives
  // a second call.
  m.InitTempPresetInfo(params);
  EXPECT_EQ(m.m_tempPreset["presetId"], "kept");
  // A refused call reports false. The accepted one below names instrument "A" and, unlike
  // InitTempPresetInfo, replaces the preset that is already there.
  EXPECT_FALSE(m.SetTempPresetInfo("Q", "", 0, params));
  EXPECT_TRUE(m.SetTempPresetInfo("", "A", 1, params));
  EXPECT_EQ(m.m_tempPreset["presetId"], "");
}

}  // namespace
