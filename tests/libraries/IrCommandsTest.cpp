// The "IRLoader" commands on a temporary library: categories, import, rescan, loading.
#include <gtest/gtest.h>

#include "libraries/IRLoaderNativeCommandHandler.h"
#include "libraries/IrFileLibMgr.h"
#include "libraries/LibrariesTestSupport.h"
#include "support/NullSigPath.h"

namespace {

namespace fs = std::filesystem;

// An impulse-response block that keeps what it was handed: the first 2048 samples of channel 0
// and the rate, read from the file at once (the file may be deleted right after).
class IrBlockSigPath : public testsupport::NullSigPath {
public:
  // The path and index are recorded before the file is opened, so refused and failed loads show up
  // too. Samples, rate and file name change only on success; after a failure they still hold the
  // previous load.
  bool setIRLoaderInfo(const ov::FxIndex& at, const std::string& path) override {
    paths.push_back(path);
    index = at;
    juce::AudioFormatManager m;
    m.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> r(m.createReaderFor(juce::File(juce::String::fromUTF8(path.c_str()))));
    if (!r || refuse) return false;
    juce::AudioBuffer<float> b(int(r->numChannels), 2048);
    b.clear();
    r->read(&b, 0, 2048, 0, true, true);
    samples.assign(b.getReadPointer(0), b.getReadPointer(0) + 2048);
    rate = r->sampleRate;
    fileName = juce::File(juce::String::fromUTF8(path.c_str())).getFileName().toStdString();
    return true;
  }
  // Before the first successful load the reply is an empty object, without the wavFileName key.
  Json::Value DisplayInfoOfWavFile(const ov::FxIndex&) override {
    Json::Value v(Json::objectValue);
    if (!fileName.empty()) v["wavFileName"] = fileName;
    return v;
  }
  std::vector<std::string> paths;
  std::vector<float> samples;
  double rate = 0;
  std::string fileName;
  ov::FxIndex index;
  // Set by a test to make the block turn down a readable file, which drives the handler's failure
  // path.
  bool refuse = false;
};

class IrCommands : public ::testing::Test {
protected:
  // The order matters: the shipped library has to be in the documents folder before the managers
  // read it, and the handler comes last because it works on both loaded managers.
  IrCommands() {
    ZemaZa2Helper().setupBundleToDoc(false);
    factory.loadInitDataFromFileSystem(true);
    user.loadInitDataFromFileSystem(false);
    handler = makeHandler();
  }
  // The callbacks capture the fixture and hand out the address of sig, so a handler made here must
  // not outlive the fixture.
  std::unique_ptr<IRLoaderNativeCommandHandler> makeHandler() {
    IRLoaderNativeCommandHandler::Services s;
    s.postScript = [this](const std::string& x) { scripts.add(x); };
    s.sigPath = [this]() -> ov::zema::IRuvoSigPath* { return &sig; };
    s.reveal = [this](const std::string& p) {
      revealed.push_back(p);
      return true;
    };
    // The trash turns everything down. LoadSelectAndRemove still expects the removed file to be
    // gone, so removal must not depend on the trash working.
    s.moveToTrash = [](const std::string&) { return false; };
    return std::make_unique<IRLoaderNativeCommandHandler>(&factory, &user, s);
  }
  // The command writes its reply through the reference in ctx. A command that sets nothing leaves
  // result null, which the tests for bad parameters check with isNull().
  Json::Value run(const std::string& cmd, const Json::Value& params = Json::Value(Json::objectValue)) {
    Json::Value result;
    NativeContext ctx{nullptr, nullptr, nullptr, cmd, params, result};
    handler->processCommand(ctx);
    return result;
  }
  // Runs a command whose work goes on in a worker and waits for it.
  Json::Value runAndWait(const std::string& cmd, const Json::Value& params = Json::Value(Json::objectValue)) {
    // The reply comes back at once and says only how the command was started; what the worker
    // found arrives as a posted script. Joining first means lastScript() can be read without a
    // race.
    Json::Value r = run(cmd, params);
    handler->joinWorkers();
    return r;
  }
  // Gives the index of the new category or -1 if it was refused. Two categories are shipped at 0
  // and 1, so the first one added gets 2.
  int addCategory(const std::string& name) {
    Json::Value p(Json::objectValue);
    p["categoryName"] = name;
    const Json::Value r = run("AddIRLoaderCategory", p);
    return r["status"].asInt() == 1 ? r["category_idx"].asInt() : -1;
  }
  // The WAV lies outside the library, as a file picked by the user would, so finding it in a
  // category folder later proves that it was imported.
  fs::path source(const std::string& name, const libtest::WavShape& s = {}) {
    const fs::path p = tree.root / "chosen" / name;
    libtest::writeWav(p, s);
    return p;
  }
  Json::Value import(int category, const std::vector<fs::path>& files) {
    Json::Value p(Json::objectValue);
    p["category_idx"] = category;
    p["filesPath"] = Json::Value(Json::arrayValue);
    for (const auto& f : files) p["filesPath"].append(f.string());
    return runAndWait("parseIrFileAndImport", p);
  }
  Json::Value list(int category) {
    Json::Value p(Json::objectValue);
    p["index"] = category;
    return run("GetIRFileListByCategory", p);
  }
  std::string lastScript() {
    const auto all = scripts.get();
    return all.empty() ? std::string() : all.back();
  }
  // Gives the uuid of the first entry with that name, or an empty string; the tests read an empty
  // result as "not listed".
  std::string uuidOf(int category, const std::string& name) {
    for (const auto& e : list(category))
      if (e["ir_name"].asString() == name) return e["ir_uuid"].asString();
    return {};
  }

  libtest::Tree tree;
  IrFileLibMgr factory, user;
  IrBlockSigPath sig;
  libtest::Scripts scripts;
  std::vector<std::string> revealed;
  // Declared last and so destroyed first: its workers are joined while the managers, the block and
  // the script list they use still exist.
  std::unique_ptr<IRLoaderNativeCommandHandler> handler;
};

TEST_F(IrCommands, TableHasEveryCommand) {
  // The count is fixed on purpose: adding or dropping a command has to change this number as well.
  EXPECT_EQ(handler->commandCount(), 17u);
  EXPECT_EQ(run("GetFactoryIRLoaderCategory").size(), 2u);
  EXPECT_EQ(run("GetIRLoaderCategory").size(), 2u);
}

TEST_F(IrCommands, Categories) {
  EXPECT_EQ(addCategory("Metal"), 2);
  // Names are compared without regard to case, so "METAL" collides with "Metal".
  EXPECT_EQ(addCategory("METAL"), -1);
  EXPECT_EQ(addCategory(""), -1);
  Json::Value p(Json::objectValue);
  p["category_idx"] = 2;
  p["newName"] = "Heavy";
  EXPECT_EQ(run("RenameIRLoaderCategory", p), true);
  // An array where text is expected must yield false, not an exception or a renamed category.
  p["newName"] = Json::Value(Json::arrayValue);
  EXPECT_EQ(run("RenameIRLoaderCategory", p), false);
  p["category_idx"] = "x";
  EXPECT_EQ(run("RemoveIRLoaderCategory", p), true);  // a non-number reads as 0
  Json::Value bad(Json::objectValue);
  bad["index"] = -1;
  EXPECT_TRUE(run("GetIRFileListByCategory", bad).isNull());
  // Two of the three categories are left, and the count is read once before the loop. Index 0 is
  // removed each time because the remaining ones move down.
  for (int i = run("GetIRLoaderCategory").size(); i-- > 0;) {
    Json::Value r(Json::objectValue);
    r["category_idx"] = 0;
    EXPECT_EQ(run("RemoveIRLoaderCategory", r), true);
  }
  // Removing the last category must leave an empty array in the file, not a null or a missing key.
  const Json::Value cats = libtest::readJson(tree.lib() / "IrCategory.json");
  ASSERT_TRUE(cats["IrFileCategory"].isArray());
  EXPECT_EQ(cats["IrFileCategory"].size(), 0u);
}

TEST_F(IrCommands, ImportStoresUnderFreeAndShortenedNames) {
  const int c = addCategory("Mine");
  const fs::path room = source("Room.wav");
  Json::Value r = import(c, {room});
  EXPECT_EQ(r["rc"], true);
  EXPECT_NE(lastScript().find("IRLoader.parseIrFileAndImportDone"), std::string::npos);
  EXPECT_NE(lastScript().find("\"valid_count\" : 1"), std::string::npos);
  import(c, {room});
  // Room.wav is taken by the first import, so the same source is stored again as Room(2).wav, on
  // disk and in the list. The folder name is the category name in lower case.
  EXPECT_TRUE(fs::exists(tree.lib() / "mine" / "Room(2).wav"));
  EXPECT_FALSE(uuidOf(c, "Room(2).wav").empty());

  // The part before the extension is cut to 20 characters: 30 times L plus .wav is stored as 20
  // times L plus .wav.
  const std::string longName = std::string(30, 'L') + ".wav";
  const std::string wrongRate = std::string(30, 'R') + ".wav";
  import(c, {source(longName), source(wrongRate, {22050, 16, 1, 100}), source("bad+name.wav")});
  // Only one of the three files is valid. The second has the wrong sample rate, 22050, and the
  // third has a plus sign in its name; one bad file doesn't stop the others.
  EXPECT_NE(lastScript().find("\"valid_count\" : 1"), std::string::npos);
  EXPECT_TRUE(fs::exists(tree.lib() / "mine" / (std::string(20, 'L') + ".wav")));
  EXPECT_FALSE(fs::exists(tree.lib() / "mine" / (std::string(20, 'R') + ".wav")));
  EXPECT_FALSE(fs::exists(tree.lib() / "mine" / "bad+name.wav"));

  // New entries are marked new and survive a restart.
  IrFileLibMgr again;
  again.loadInitDataFromFileSystem(false);
  const Json::Value entries = again.getIrFileList(c);
  // Room.wav, Room(2).wav and the shortened name, read back from disk by a new manager; the
  // rejected files left no entries.
  ASSERT_EQ(entries.size(), 3u);
  for (const auto& e : entries) EXPECT_EQ(e["is_new"], true);

  // The folder of the first file is remembered.
  EXPECT_EQ(run("GetPreviousImportIRPath"), (tree.root / "chosen").string());
}

TEST_F(IrCommands, ImportKeepsAnUnreadableSettingsFile) {
  const fs::path settings = fs::path(ZemaZa2Helper().docPath()) / ".ovzemafx2_user_setting";
  // The text breaks off in the middle of a value. Remembering the import folder would mean
  // rewriting this file and losing its other settings, so it must stay byte for byte, and the
  // previous path falls back to the desktop.
  apptest::spit(settings, "{\"skipInstructionPage\": tr");
  import(0, {source("Keep.wav")});
  EXPECT_EQ(apptest::slurp(settings), "{\"skipInstructionPage\": tr");
  EXPECT_EQ(run("GetPreviousImportIRPath"), ProductHelper::userDesktopPath());
}

TEST_F(IrCommands, FormatChecks) {
  const int c = addCategory("Check");
  Json::Value p(Json::objectValue);
  p["category_idx"] = c;
  EXPECT_EQ(run("CheckIrFileFormatByCategory", p)["isFileNameOver20Letter"], false);
  // Written straight into the folder, because an import would have shortened the 25-character name
  // before the check could see it.
  libtest::writeWav(tree.lib() / "check" / (std::string(25, 'x') + ".wav"), {});
  EXPECT_EQ(run("CheckIrFileFormatByCategory", p)["isFileNameOver20Letter"], true);
  // An unknown category gives null, which a caller can tell apart from a check that ran and found
  // nothing.
  p["category_idx"] = 99;
  EXPECT_TRUE(run("CheckIrFileFormatByCategory", p).isNull());
  Json::Value f(Json::objectValue);
  f["filesPath"] = "not an array";
  EXPECT_TRUE(run("CheckIrFileFormatByFileList", f).isNull());
  f["filesPath"] = Json::Value(Json::arrayValue);
  // A missing file doesn't make the check fail. The array then grows by a name of 22 characters,
  // and that single one is enough to turn the answer to true.
  f["filesPath"].append("/no/such.wav");
  EXPECT_EQ(run("CheckIrFileFormatByFileList", f)["isFileNameOver20Letter"], false);
  f["filesPath"].append(source(std::string(22, 'z') + ".wav").string());
  EXPECT_EQ(run("CheckIrFileFormatByFileList", f)["isFileNameOver20Letter"], true);
}

TEST_F(IrCommands, RescanFollowsTheFolder) {
  const int c = addCategory("Scan");
  Json::Value p(Json::objectValue);
  p["category_idx"] = c;
  runAndWait("refreshIrFileList", p);
  EXPECT_EQ(lastScript(), "Native.onNativeNotify('IRLoader.refreshIrFileListDone',{need_to_reload:0})");

  const fs::path dir = tree.lib() / "scan";
  // Files dropped into the folder by hand get entries on the next scan. The long name is cut from
  // 30 to 20 characters, and its extension keeps the upper case.
  libtest::writeWav(dir / "new.wav", {});
  libtest::writeWav(dir / (std::string(30, 'n') + ".WAV"), {});
  runAndWait("refreshIrFileList", p);
  EXPECT_EQ(lastScript(), "Native.onNativeNotify('IRLoader.refreshIrFileListDone',{need_to_reload:1})");
  EXPECT_FALSE(uuidOf(c, "new.wav").empty());
  EXPECT_FALSE(uuidOf(c, std::string(20, 'n') + ".WAV").empty());

  // One scan now has two things to do: drop the entry whose file is gone and sort out a file with
  // the wrong rate.
  fs::remove(dir / "new.wav");
  libtest::writeWav(dir / "slow.wav", {22050, 16, 1, 100});
  // Emptied so that the exact number and order of the next messages can be checked; the worker has
  // been joined, so nothing else is posting.
  scripts.all.clear();
  runAndWait("refreshIrFileList", p);
  const auto all = scripts.get();
  ASSERT_EQ(all.size(), 2u);
  // The alert must come before the done message.
  EXPECT_EQ(all[0], "Native.onNativeNotify('ShowAlertMessage',{message:\"error sample rate\", size:'lg'})");
  EXPECT_EQ(all[1], "Native.onNativeNotify('IRLoader.refreshIrFileListDone',{need_to_reload:1})");
  EXPECT_TRUE(uuidOf(c, "new.wav").empty());
  // The unusable file is moved to the tmp subfolder, not deleted, and gets no entry.
  EXPECT_TRUE(fs::exists(dir / "tmp" / "slow.wav"));
  EXPECT_TRUE(uuidOf(c, "slow.wav").empty());

  // The same with the whole library.
  runAndWait("refreshAllIrFileList");
  // Nothing is left to do after the previous scan, so the answer is 0; the file set aside in tmp
  // isn't picked up again.
  EXPECT_EQ(lastScript(), "Native.onNativeNotify('IRLoader.refreshAllIrFileListDone',{need_to_reload:0})");
}

TEST_F(IrCommands, RescanNeverLeavesTheLibrary) {
  const int c = addCategory("Edge");
  fs::create_directories(tree.root / "x");
  apptest::spit(tree.root / "x" / "bad.wav", "not audio");
  const auto outside = libtest::snapshot(tree.root / "x");
  Json::Value l(Json::objectValue);
  Json::Value e(Json::objectValue);
  // The entry name climbs two levels out of the category folder. A scan that joined it to the
  // folder unchecked could move or delete something outside the library.
  e["ir_name"] = "../../x";
  e["ir_uuid"] = "U1";
  l["IRFile"].append(e);
  ProductHelper::writeJsonToFile(l, (tree.lib() / "edge" / "IRList.json").string());
  // The link has a .wav name but leads to a file outside that isn't audio. Following it, or
  // setting it aside like other unusable files, would reach beyond the folder.
  fs::create_symlink(tree.root / "x" / "bad.wav", tree.lib() / "edge" / "link.wav");
  // The list file was edited behind the manager's back, so it has to be loaded again before the
  // scan can meet the entry.
  user.loadInitDataFromFileSystem(false);
  // False means nothing changed. The folder outside must be untouched and the link still in its
  // place.
  EXPECT_FALSE(handler->refreshIrFileListByCatefory(c));
  EXPECT_EQ(libtest::snapshot(tree.root / "x"), outside);
  EXPECT_TRUE(fs::is_symlink(tree.lib() / "edge" / "link.wav"));
}

TEST_F(IrCommands, LoadSelectAndRemove) {
  const int c = addCategory("Load");
  import(c, {source("Mine.wav", {44100, 24, 2, 3000})});
  const std::string uuid = uuidOf(c, "Mine.wav");
  ASSERT_FALSE(uuid.empty());

  Json::Value p(Json::objectValue);
  p["uuid"] = uuid;
  // The 1.5 isn't a whole number and arrives at the block as 0, while the index 2 passes through
  // unchanged.
  p["index"]["group"] = 1.5;
  p["index"]["channel"] = 1;
  p["index"]["index"] = 2;
  EXPECT_EQ(run("LoadIrByUuid", p)["rc"], true);
  EXPECT_EQ(sig.index.group, 0);
  EXPECT_EQ(sig.index.index, 2);
  EXPECT_EQ(sig.rate, 44100.0);
  // The block got the file's own first 2048 samples of channel 0.
  juce::AudioFormatManager m;
  m.registerBasicFormats();
  std::unique_ptr<juce::AudioFormatReader> r(
      m.createReaderFor(juce::File(juce::String::fromUTF8((tree.lib() / "load" / "Mine.wav").c_str()))));
  juce::AudioBuffer<float> b(2, 2048);
  r->read(&b, 0, 2048, 0, true, true);
  ASSERT_EQ(sig.samples.size(), 2048u);
  // Steps of 97 compare 22 points, from sample 0 to 2037, which is enough to notice a shift or a
  // wrong channel.
  for (int i = 0; i < 2048; i += 97) EXPECT_FLOAT_EQ(sig.samples[size_t(i)], b.getSample(0, i));
  // Loading a response successfully clears the mark that the import had set.
  EXPECT_EQ(list(c)[0]["is_new"], false);
  Json::Value at(Json::objectValue);
  at["index"] = p["index"];
  Json::Value cur = run("GetCurrentIRLoader", at);
  EXPECT_EQ(cur["ir_uuid"], uuid);
  EXPECT_EQ(cur["category_idx"], c);

  // A factory response goes through a temporary file that is gone afterwards.
  const std::string fuuid = factory.getIrFileList(0)[0]["ir_uuid"].asString();
  const std::string fname = factory.getIrFileList(0)[0]["ir_name"].asString();
  p["uuid"] = fuuid;
  EXPECT_EQ(run("LoadIrByUuid", p)["rc"], true);
  EXPECT_EQ(sig.rate, 48000.0);
  // The block read the samples during the call, so the temporary file can already be gone here.
  EXPECT_TRUE(libtest::snapshot(tree.tmp / "OrVane" / "ZEMA_ZA2").empty());
  // Loading a factory response leaves the user library's current entry as it was.
  EXPECT_EQ(user.getCurrentIrFileIndexInfo()["ir_uuid"], uuid);
  // The temporary file must also disappear when the block turns the load down, not just on
  // success.
  sig.refuse = true;
  EXPECT_EQ(run("LoadIrByUuid", p)["rc"], false);
  EXPECT_TRUE(libtest::snapshot(tree.tmp / "OrVane" / "ZEMA_ZA2").empty());
  p["uuid"] = "unknown";
  EXPECT_EQ(run("LoadIrByUuid", p)["rc"], false);

  // Removing: a factory uuid deletes nothing; a user one deletes file and entry.
  const auto before = libtest::snapshot(tree.root);
  Json::Value rm(Json::objectValue);
  rm["uuid"] = fuuid;
  EXPECT_EQ(run("RemoveIrByUuid", rm), false);
  EXPECT_EQ(libtest::snapshot(tree.root), before);
  rm["uuid"] = uuid;
  EXPECT_EQ(run("RemoveIrByUuid", rm), true);
  EXPECT_FALSE(fs::exists(tree.lib() / "load" / "Mine.wav"));
  EXPECT_TRUE(uuidOf(c, "Mine.wav").empty());
}

TEST_F(IrCommands, OpenLocation) {
  Json::Value p(Json::objectValue);
  // An index out of range must be refused before anything is revealed; the single entry in
  // revealed comes from the valid call below.
  p["index"] = -1;
  EXPECT_EQ(run("OpenIrLocation", p), false);
  p["index"] = 0;
  EXPECT_EQ(run("OpenIrLocation", p), true);
  ASSERT_EQ(revealed.size(), 1u);
  // With the folder gone the command reports false, yet it creates the folder again, so a later
  // call has something to open.
  fs::remove_all(tree.lib() / user.categoryFolder(0));
  EXPECT_EQ(run("OpenIrLocation", p), false);
  EXPECT_TRUE(fs::is_directory(tree.lib() / user.categoryFolder(0)));
}

TEST_F(IrCommands, TeardownJoinsRunningWorkers) {
  const int c = addCategory("Busy");
  std::vector<fs::path> many;
  // Forty files make it likely that the import is still running when the handler is destroyed.
  for (int i = 0; i < 40; ++i) many.push_back(source("f" + std::to_string(i) + ".wav"));
  Json::Value p(Json::objectValue);
  p["category_idx"] = c;
  p["filesPath"] = Json::Value(Json::arrayValue);
  for (const auto& f : many) p["filesPath"].append(f.string());
  // Started with run() and not runAndWait(), so both workers may be active at the reset.
  run("parseIrFileAndImport", p);
  run("refreshAllIrFileList");
  handler.reset();  // returns only when both workers are done; nothing posts afterwards
  const size_t n = scripts.get().size();
  // Two commands give at most two done messages. It is an upper limit, since the test leaves open
  // whether a worker cut short by the teardown still posts.
  EXPECT_LE(n, 2u);
}

}  // namespace
