// The cloud exchange against a loopback fake service.
#include "FakeService.h"
#include "PresetsTestSupport.h"
#include "commands/CommandsTestSupport.h"
#include "presets/CloudHttp.h"
#include "presets/RuvoPresetsNativeCommandHandler.h"

#include <gtest/gtest.h>

using namespace presetstest;

namespace {

// A chain whose first amp and one pedal carry background images.
class ImageChain : public DocChain {
public:
  // The test sets the two paths; the two URLs hold what the model hands back after an upload.
  std::string amp1, amp2, url1, url2;
  std::map<std::string, std::string> pedals;
  std::map<std::string, std::string> pedalUrls;
  // Reports success whatever the paths hold, so a test that sets none still answers true with two
  // empty strings.
  bool GetAmpBackgroundImgPath(std::string& a, std::string& b) override {
    a = amp1;
    b = amp2;
    return true;
  }
  void SetAmpBackgroundImgUrl(std::string& a, std::string& b) override {
    url1 = a;
    url2 = b;
  }
  // Keys have the form "group:channel:index", for example "0:0:2".
  std::map<std::string, std::string> GetAllDistPedalBackgroundImgPathOnSigPath() override { return pedals; }
  void SetDistBackgroundImgUrl(const ov::FxIndex& i, std::string& url) override {
    // Builds the same key form as the pedals map, so a test can look up the URL of a pedal under
    // the key it used for the path.
    pedalUrls[std::to_string(i.group) + ":" + std::to_string(i.channel) + ":" + std::to_string(i.index)] = url;
  }
};

}  // namespace

// Wires a preset model and its command handler to a temporary library, a recording chain and the
// fake service. Members are destroyed in reverse order, so the handler goes before the model it
// points to, and the model before the chain.
class CloudTest : public ::testing::Test {
protected:
  Root root;
  FakeService service;
  ImageChain chain;
  std::unique_ptr<RuvoSigPathModel> model;
  RuvoPresetsNativeCommandHandler handler;
  commandstest::RecordingWebview view;

  void SetUp() override {
    // The library must be on disk before the model loads its preset menu below.
    makeLibrary(root.factory(), banksOf(2, 2), "1.0.0");
    model = std::make_unique<RuvoSigPathModel>();
    model->init();
    model->ruvoChain = &chain;
    model->presetMenu.load(false);
    handler.m_ruvoSigPathModel = model.get();
    service.get("/thumb.png", "PNGBYTES");
    // The override outlives the fixture object, so TearDown sets it again and no later test
    // inherits the address of a stopped service.
    ov::cloud::setApiBaseOverride(service.base());
  }
  void TearDown() override { ov::cloud::setApiBaseOverride(""); }
  // Runs one command through the handler, which writes its answer into the result object. The
  // download command nests its answer under "result", while the upload command puts its fields at
  // the top level.
  Json::Value call(const std::string& cmd, const Json::Value& params) {
    Json::Value result(Json::objectValue);
    NativeContext ctx{nullptr, nullptr, &view, cmd, params, result};
    handler.processCommand(ctx);
    return result;
  }
  // Builds a cloud answer for a preset. The preset document travels as a string of JSON text, not
  // as a nested object.
  Json::Value download(const std::string& thumb, const Json::Value& bankId = Json::Value(0)) {
    Json::Value r;
    r["preset_name"] = "Name";
    r["preset_data"] = "{\"name\":\"Name\",\"bpm\":99}";
    r["preset_thumbnail"] = thumb;
    r["preset_meta"]["author"] = "someone";
    r["preset_meta"]["cloud_id"] = "c-1";
    // A null bank id leaves the key out entirely, which is the case answered with -6.
    if (!bankId.isNull()) r["bank_id"] = bankId;
    return r;
  }
};

// With renaming on, the first download keeps its name, and each later one takes the next number
// after it.
TEST_F(CloudTest, RepeatedDownloadsGetNumberedNames) {
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    const Json::Value res = model->saveDownloadPreset(download(service.base() + "thumb.png"), true);
    ASSERT_EQ(res["returnCode"].asInt(), 1) << res.toStyledString();
    const ov::Preset* p = model->presetMenu.getPreset(ov::toUuid(res["preset_uuid"].asString()));
    ASSERT_NE(p, nullptr);
    names.push_back(p->name.toStdString());
    EXPECT_EQ(slurp(p->getFile(ov::Preset::Thumbnail).getFullPathName().toStdString()), "PNGBYTES");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Name(2)", "Name(3)"}));
  ov::Bank& b = *model->presetMenu.getFirstBank();
  struct Case {
    const char* taken;
    const char* next;
  } cases[] = {{"Clean(2)", "Clean(3)"}, {"Lead (7)", "Lead (8)"}, {"(5)", "(5)(2)"}};
  // A trailing number in brackets is raised and the spacing before it kept: "Lead (7)" gives "Lead
  // (8)". "(5)" has no text before the bracket, so it counts as the whole name and gets "(2)"
  // appended.
  for (const Case& c : cases) {
    b.addPreset(juce::Uuid(), c.taken);
    EXPECT_EQ(RuvoSigPathModel::numberedName(b, c.taken), c.next);
  }
}

TEST_F(CloudTest, FailedThumbnailAndMissingBank) {
  // A failed thumbnail is a partial success: -5 comes with a valid preset id, and the preset stays
  // with its data file.
  const Json::Value noThumb = model->saveDownloadPreset(download(""), false);
  EXPECT_EQ(noThumb["returnCode"].asInt(), -5);
  const ov::Preset* p = model->presetMenu.getPreset(ov::toUuid(noThumb["preset_uuid"].asString()));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->getFile(ov::Preset::Data).existsAsFile());
  EXPECT_FALSE(p->getFile(ov::Preset::Thumbnail).exists());

  // Without a bank nothing is created, so the preset id stays empty.
  const Json::Value noBank = model->saveDownloadPreset(download("x", Json::Value()), false);
  EXPECT_EQ(noBank["returnCode"].asInt(), -6);
  EXPECT_EQ(noBank["errorMessage"].asString(), "Bank ID is missing.");
  EXPECT_EQ(noBank["preset_uuid"].asString(), "");
  // Only https leaves the machine; plain http only to loopback.
  EXPECT_FALSE(ov::cloud::allowedUrl("http://example.invalid/x.png"));
  EXPECT_FALSE(ov::cloud::allowedUrl("file:///etc/passwd"));
  EXPECT_TRUE(ov::cloud::allowedUrl("https://example.invalid/x.png"));
}

TEST_F(CloudTest, ADownloadThatCannotBeWrittenLeavesTheLibraryAsItWas) {
  ov::Bank& b = *model->presetMenu.getFirstBank();
  const fs::path folder = b.getPath(false).getFullPathName().toStdString();
  const fs::path list = folder / "preset.json";
  const std::string before = slurp(list);
  const size_t presets = b.presets.size();
  Json::Value r = download("");
  // The byte F4 opens a four-byte UTF-8 sequence, but the letter u cannot continue it.
  r["preset_meta"]["\xf4uthor"] = "not UTF-8";  // a meta file that cannot be written
  EXPECT_EQ(model->saveDownloadPreset(r, false)["returnCode"].asInt(), -2);
  EXPECT_EQ(b.presets.size(), presets);
  // Compared as parsed JSON, so a rewrite that only changes the layout still passes.
  EXPECT_EQ(readJson(list), parse(before));
  size_t folders = 0;
  // Each preset has one folder, so a folder left behind by the failed save would make this count
  // one too high.
  for (const auto& e : fs::directory_iterator(folder)) folders += e.is_directory();
  EXPECT_EQ(folders, presets);
}

TEST_F(CloudTest, TextThatIsNotUtf8IsRefusedBeforeItBecomesAName) {
  ov::Bank& b = *model->presetMenu.getFirstBank();
  const size_t presets = b.presets.size();
  // A lone continuation byte ends JUCE's count early; overlong forms count short.
  for (const char* bad : {"N\x80 and a long tail", "\xc1\x81\xc1\x81\xc1\x81\xc1\x81\xc1\x81\xc1\x81"}) {
    // In the second name each pair C1 81 would decode to 1 * 64 + 1 = 65, the letter A, so twelve
    // bytes would pass for six characters.
    Json::Value r = download("");
    r["preset_name"] = bad;
    for (bool rename : {false, true}) EXPECT_EQ(model->saveDownloadPreset(r, rename)["returnCode"].asInt(), -2) << bad;
    r["preset_meta"]["cloud_id"] = "c-1";
    EXPECT_EQ(call("SaveDownloadPresetToCloudBank", r)["result"]["returnCode"].asInt(), -2) << bad;
  }
  EXPECT_EQ(b.presets.size(), presets);
}

TEST_F(CloudTest, AnAnswerWithoutADocumentIsRefusedAndKeepsTheMatches) {
  // Even with -5 the preset is stored, which gives the refused answers below a match they must not
  // remove.
  ASSERT_EQ(call("SaveDownloadPresetToCloudBank", download(""))["result"]["returnCode"].asInt(), -5);
  ov::Bank& b = *model->presetMenu.getFirstBank();
  const size_t presets = b.presets.size();
  for (const char* data : {"", "6", "null", "{}"}) {
    Json::Value r = download("");
    // The empty case drops the key; the others put a bare JSON value where the document text
    // belongs.
    if (std::string(data).empty()) r.removeMember("preset_data");
    else r["preset_data"] = parse(data);
    EXPECT_EQ(model->saveDownloadPreset(r, true)["returnCode"].asInt(), -2) << data;
    EXPECT_EQ(call("SaveDownloadPresetToCloudBank", r)["result"]["returnCode"].asInt(), -2) << data;
  }
  EXPECT_EQ(b.presets.size(), presets);
  int matches = 0;
  for (const auto& [u, p] : b.presets) matches += p.cloudId == "c-1";
  EXPECT_EQ(matches, 1);
}

TEST_F(CloudTest, CloudBankDownloadNeedsACloudIdAndReplacesMatches) {
  Json::Value noBank = download(service.base() + "thumb.png", Json::Value());
  EXPECT_EQ(call("SaveDownloadPresetToCloudBank", noBank)["result"]["returnCode"].asInt(), -6);
  Json::Value noId = download(service.base() + "thumb.png");
  noId["preset_meta"].removeMember("cloud_id");
  const size_t before = model->presetMenu.getFirstBank()->presets.size();
  EXPECT_LT(call("SaveDownloadPresetToCloudBank", noId)["result"]["returnCode"].asInt(), 0);
  EXPECT_EQ(model->presetMenu.getFirstBank()->presets.size(), before);

  // Both rounds carry the same cloud id, so the second replaces the preset saved by the first.
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(call("SaveDownloadPresetToCloudBank", download(service.base() + "thumb.png"))["result"]["returnCode"].asInt(), 1);
  int matches = 0;
  for (const auto& [u, p] : model->presetMenu.getFirstBank()->presets) matches += p.cloudId == "c-1";
  EXPECT_EQ(matches, 1);
}

// Both amps and the pedal name the same file, so one request must serve all three.
TEST_F(CloudTest, UploadSendsTheFormOnceForSharedImages) {
  const fs::path img = root.root / "bg.png";
  spit(img, "IMG");
  chain.amp1 = chain.amp2 = img.string();
  chain.pedals["0:0:2"] = img.string();
  chain.doc = R"({"name":"x","scenes":{"slot":[{"slotName":"A"},{"slotName":"B"}]}})";
  // The command parameters carry only the token, so the preset is chosen here.
  model->presetMenu.setCurrentPreset(ov::toUuid(uid(101)));
  Json::Value params;
  params["token"] = "tok";
  const Json::Value r = call("GetUploadPreset", params);
  EXPECT_EQ(r["preset_version"].asString(), "1.8");
  ASSERT_EQ(r["all_slot_name"].size(), 2u);
  EXPECT_EQ(r["all_slot_name"][1]["slot_name"].asString(), "B");
  const auto reqs = service.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/image/");
  EXPECT_NE(reqs[0].headers.find("Authorization: JWT tok"), std::string::npos);
  // No Expect header means the body is sent without waiting for an interim 100 answer.
  EXPECT_EQ(reqs[0].headers.find("Expect:"), std::string::npos);
  const std::string& body = reqs[0].body;
  EXPECT_LT(body.find("name=\"imageupload\""), body.find("name=\"image_name\""));
  EXPECT_LT(body.find("name=\"image_name\""), body.find("name=\"unique_name\""));
  EXPECT_NE(body.find("IMG"), std::string::npos);
  // The address from the single answer is handed to each place that uses the image.
  EXPECT_EQ(chain.url1, "https://cdn.example.invalid/bg.png");
  EXPECT_EQ(chain.url2, chain.url1);
  EXPECT_EQ(chain.pedalUrls["0:0:2"], chain.url1);
}
