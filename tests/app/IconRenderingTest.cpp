#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include "AppTestSupport.h"
#include "app/AmpHelpers.h"
#include "app/PedalHelper.h"

using namespace apptest;

namespace {

void png(const fs::path& p, int w, int h, juce::Colour c) {
  fs::create_directories(p.parent_path());
  juce::Image img(juce::Image::ARGB, w, h, true);
  img.clear(img.getBounds(), c);
  juce::MemoryOutputStream out;
  juce::PNGImageFormat().writeImageToStream(img, out);
  spit(p, std::string(static_cast<const char*>(out.getData()), out.getDataSize()));
}

juce::Image decode(const juce::MemoryOutputStream& s) {
  return juce::ImageFileFormat::loadFrom(s.getData(), s.getDataSize());
}

class Icons : public ::testing::Test {
protected:
  void SetUp() override {
    const fs::path R = t.res;
    png(R / "HTML/images/ControlResource/wheel/head_wheel.png", 1024, 52, juce::Colours::blue);
    png(R / "TemplateImages/case.png", 1024, 425, juce::Colours::green);
    png(R / "TemplateIconImages/case.png", 300, 300, juce::Colours::green);
    png(R / "TemplateIconImages/cover_AB.png", 450, 450, juce::Colours::transparentBlack);
    png(R / "HTML/images/ControlResource/knob/K1/0000.png", 30, 34, juce::Colours::white);
    png(R / "HTML/images/Share.BG.png", 400, 400, juce::Colours::grey);
    png(R / "HTML/images/SigPath/Cab/CabTypes/BlockControlPanel.cab.Studio.png", 596, 280, juce::Colours::red);
    const char* layout = R"({ // brand layouts
      "AB": {"parameters": {"font-family": "Arial-BoldMT", "icon-font-size": 20, "shadow-offset": [2, 3],
                            "color-preview": {"Red": 1, "Green": 0.5, "Blue": 0}}}})";
    spit(R / "BrandFonts/BrandFontsLayout.json", layout);
    spit(R / "HTML/Config/BrandFontsLayout.json", layout);
    spit(R / "HTML/Config/cab.json", "{}");
    tmpl["case_material"] = "case.png";
    tmpl["cover"] = "cover_AB.png";
    tmpl["panel"] = "";
    tmpl["brand"] = "AB";
    tmpl["elements"]["items"][0]["res"] = "K1";
  }
  TempRoot t;
  Json::Value tmpl;
  std::string name = "Test Amp";
  MaskGuard quiet{0};
};

}  // namespace

TEST_F(Icons, AmpPicturesHaveTheirSizes) {
  struct Case { const char* what; std::function<void(juce::OutputStream&)> render; int w, h; };
  std::string bg;
  ZemaAmp2HelperType::Cab2TypeValue cab{2, 0};
  const Case cases[] = {
      {"head 1", [&](juce::OutputStream& o) { ZemaAmpHelper::createAmpHeadIconStreamFromTemplateJson(tmpl, name, o); }, 280, 118},
      {"head 2", [&](juce::OutputStream& o) { ZemaAmp2Helper::createAmpHeadIconStreamFromTemplateJson(tmpl, name, o); }, 280, 118},
      {"face 1", [&](juce::OutputStream& o) { ZemaAmpHelper::createAmpIconStreamFromTemplateJson(tmpl, name, o); }, 300, 300},
      {"face 2", [&](juce::OutputStream& o) { ZemaAmp2Helper::createAmpIconStreamFromTemplateJsonOLD(tmpl, name, o); }, 300, 300},
      {"cloud 1", [&](juce::OutputStream& o) { ZemaAmpHelper::createCumuloAmpIconStreamFromTemplateJson(tmpl, name, bg, 0, o); }, 300, 248},
      {"cloud 2", [&](juce::OutputStream& o) { ZemaAmp2Helper::createCumuloAmpIconStreamFromTemplateJson(tmpl, name, bg, cab, o); }, 300, 248},
  };
  for (const auto& c : cases) {
    juce::MemoryOutputStream out;
    c.render(out);
    const juce::Image img = decode(out);
    ASSERT_TRUE(img.isValid()) << c.what;
    EXPECT_EQ(img.getWidth(), c.w) << c.what;
    EXPECT_EQ(img.getHeight(), c.h) << c.what;
  }
}

TEST_F(Icons, LayersLandWhereStated) {
  juce::MemoryOutputStream head;
  ZemaAmpHelper::createAmpHeadIconStreamFromTemplateJson(tmpl, name, head);
  const juce::Image h = decode(head);
  EXPECT_EQ(h.getPixelAt(140, 117).getARGB(), juce::Colours::blue.getARGB()) << "wheel strip below the case";
  EXPECT_EQ(h.getPixelAt(2, 2).getARGB(), juce::Colours::green.getARGB());

  std::string bg;
  juce::MemoryOutputStream cloud;
  ZemaAmpHelper::createCumuloAmpIconStreamFromTemplateJson(tmpl, name, bg, 0, cloud);
  const juce::Image c = decode(cloud);
  EXPECT_EQ(c.getPixelAt(150, 200).getARGB(), juce::Colours::red.getARGB()) << "Studio cab under the amp";
  // A cab kind without a picture draws no cab: the sharing background shows there.
  juce::MemoryOutputStream none;
  ZemaAmp2HelperType::Cab2TypeValue korvex{5, 3};
  ZemaAmp2Helper::createCumuloAmpIconStreamFromTemplateJson(tmpl, name, bg, korvex, none);
  EXPECT_EQ(decode(none).getPixelAt(150, 200).getARGB(), juce::Colours::grey.getARGB());
}

TEST_F(Icons, CabPictureChoice) {
  EXPECT_EQ(ZemaAmp2Helper::cumuloCabPicture({2, 5}), ZemaAmp2Helper::GetCab2IconData(5));
  EXPECT_EQ(ZemaAmp2Helper::cumuloCabPicture({3, 98}), "images/SigPath/Cab/CabTypes/BlockControlPanel.cab.SuperBassman.png");
  EXPECT_EQ(ZemaAmp2Helper::cumuloCabPicture({4, 1}), "");
  spit(t.res / "HTML/Config/IRLoader.json", R"({"data": {"cabImage": "images/ir.png"}})");
  EXPECT_EQ(ZemaAmp2Helper::cumuloCabPicture({1, -1}), "images/ir.png");
  EXPECT_EQ(ZemaAmpHelper::cumuloCabPicture(-1), "images/ir.png");
  spit(t.res / "HTML/Config/cab.json", "{ broken");
  EXPECT_EQ(ZemaAmpHelper::cumuloCabPicture(7), "images/SigPath/Cab/CabTypes/BlockControlPanel.cab.Studio.png");
}

TEST_F(Icons, BadLayoutGivesNothing) {
  for (const char* layout : {"{ not json", "[1, 2]"}) {
    spit(t.res / "BrandFonts/BrandFontsLayout.json", layout);
    juce::MemoryOutputStream out;
    ZemaAmpHelper::createAmpHeadIconStreamFromTemplateJson(tmpl, name, out);
    EXPECT_EQ(out.getDataSize(), 0u) << layout;
  }
  fs::remove(t.res / "BrandFonts/BrandFontsLayout.json");
  juce::MemoryOutputStream out;
  std::string bg;
  ZemaAmpHelper::createCumuloAmpIconStreamFromTemplateJson(tmpl, name, bg, 0, out);
  EXPECT_EQ(out.getDataSize(), 0u);
  // Wrong JSON types in the template do not crash.
  Json::Value odd;
  odd["cover"] = Json::Value(Json::arrayValue);
  odd["elements"] = 3;
  juce::MemoryOutputStream face;
  ZemaAmp2Helper::createAmpIconStreamFromTemplateJsonOLD(odd, name, face);
  EXPECT_TRUE(decode(face).isValid());
}

class PedalIcons : public ::testing::Test {
protected:
  void SetUp() override {
    png(t.res / "PedalTemplateImages/StyleABox1.png", 60, 40, juce::Colours::red);
    png(t.res / "PedalTemplateFixedImages/Jack and Pedal_StyleA.Delay.png", 60, 40, juce::Colours::transparentBlack);
    png(t.res / "HTML/images/ControlResource/knob/K1/0000.png", 10, 10, juce::Colours::white);
    png(t.res / "HTML/images/ControlResource/switch/Switch.Red.On.png", 10, 10, juce::Colours::yellow);
    layout["StyleA"]["bg"]["width"] = 600;
    layout["StyleA"]["bg"]["height"] = 400;
    layout["StyleA"]["bg"]["brand"] = Json::Value(Json::objectValue);
    Json::Value k;
    k["left"] = 10; k["top"] = 10; k["width"] = 50; k["height"] = 50;
    layout["StyleA"]["knobs"].append(k);
    Json::Value led;
    led["pid"] = "pedalLED"; led["res"] = "Red"; led["left"] = 500; led["top"] = 10; led["width"] = 30; led["height"] = 20;
    layout["StyleA"]["powers"].append(led);
    led["pid"] = "PedalLED"; led["left"] = 300;
    layout["StyleA"]["powers"].append(led);
    tmpl["panelStyle"] = "StyleA";
    tmpl["Box"] = "Box1.png";
    tmpl["elements"]["items"][0]["res"] = "K1";
  }
  juce::Image render(std::string variant = "Delay") {
    spit(t.res / "HTML/Config/pedalcustompanel.json", layout.toStyledString());
    juce::MemoryOutputStream out;
    ZemaDistortionHelper::createAmpIconStreamFromTemplateJson(tmpl, brand, out, variant);
    bytes = out.getDataSize();
    return decode(out);
  }
  TempRoot t;
  Json::Value layout, tmpl;
  std::string brand = "Pedal";
  size_t bytes = 0;
  MaskGuard quiet{0};
};

TEST_F(PedalIcons, SizeFollowsTheFace) {
  juce::Image img = render();
  ASSERT_TRUE(img.isValid());
  EXPECT_EQ(img.getWidth(), 768);
  EXPECT_EQ(img.getHeight(), 512);
  EXPECT_EQ(img.getPixelAt(384, 400).getARGB(), juce::Colours::red.getARGB());
  EXPECT_EQ(img.getPixelAt(45, 45).getARGB(), juce::Colours::white.getARGB()) << "knob";
  EXPECT_EQ(img.getPixelAt(660, 45).getARGB(), juce::Colours::yellow.getARGB()) << "LED drawn square";
  EXPECT_EQ(img.getPixelAt(400, 40).getARGB(), juce::Colours::red.getARGB()) << "no LED for another pid";
  layout["StyleA"]["bg"]["width"] = 601;
  EXPECT_EQ(render().getWidth(), 769);
  layout["StyleA"].removeMember("knobs");
  EXPECT_TRUE(render("").isValid());
}

TEST_F(PedalIcons, BadLayoutOrStyleGivesNothing) {
  tmpl["panelStyle"] = "Missing";
  render();
  EXPECT_EQ(bytes, 0u);
  tmpl["panelStyle"] = "StyleA";
  layout["StyleA"]["bg"]["height"] = 0;
  render();
  EXPECT_EQ(bytes, 0u);
  spit(t.res / "HTML/Config/pedalcustompanel.json", "{ syntax error");
  juce::MemoryOutputStream out;
  std::string v = "Dist";
  ZemaDistortionHelper::createAmpIconStreamFromTemplateJson(tmpl, brand, out, v);
  EXPECT_EQ(out.getDataSize(), 0u);
  // Outside names that leave their folder are not followed.
  layout["StyleA"]["bg"]["height"] = 400;
  tmpl["Box"] = "/../../../../etc/passwd";
  EXPECT_TRUE(render().isValid());
}

TEST_F(PedalIcons, ExtremeLayoutsAndColoursAreBounded) {
  // 8192 x 1 would scale to a 4-million-pixel-wide icon; it is refused like an oversized canvas.
  layout["StyleA"]["bg"]["width"] = 8192;
  layout["StyleA"]["bg"]["height"] = 1;
  render();
  EXPECT_EQ(bytes, 0u);
}

TEST_F(PedalIcons, MalformedUtf8TextDrawsWithoutIt) {
  // C0 80 is an overlong NUL: refused before any conversion, the icon is drawn without the text.
  brand = std::string("Ped\xC0\x80" "al");
  EXPECT_TRUE(render().isValid());
  tmpl["Box"] = std::string("Box\xC0\xAF" "1.png");
  EXPECT_TRUE(render().isValid());
}

TEST_F(Icons, ColourComponentsClampInsteadOfWrapping) {
  // 2.0 would wrap to a dark colour and 1e30 overflows an int cast; both clamp to full red.
  const juce::uint32 red = juce::Colour(255, 0, 0).getARGB();
  for (const char* text : {"1", "2", "1e30"}) {
    const std::string layout = std::string(R"({"AB": {"parameters": {"icon-font-size": 30, "color": {"Red": )") +
                               text + R"(, "Green": 0, "Blue": 0}}}})";
    spit(t.res / "BrandFonts/BrandFontsLayout.json", layout);
    name = "MMMMMMMMMMMMMMMMMMMM";
    juce::MemoryOutputStream out;
    ZemaAmpHelper::createAmpHeadIconStreamFromTemplateJson(tmpl, name, out);
    const juce::Image img = decode(out);
    ASSERT_TRUE(img.isValid()) << text;
    bool sawRed = false;
    for (int x = 0; x < img.getWidth() && !sawRed; ++x)
      for (int y = 0; y < img.getHeight() && !sawRed; ++y) sawRed = img.getPixelAt(x, y).getARGB() == red;
    EXPECT_TRUE(sawRed) << text;
  }
}
