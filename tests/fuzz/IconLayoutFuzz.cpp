// The icon renderers over outside layouts and templates: the input is a layout file's text, then
// a NUL byte and a panel template's text. The layout is installed as the pedal panel layout and
// the brand-font layouts, and every renderer draws from it: no crash, no unbounded allocation, and
// what comes out is either nothing or a picture within the canvas cap.
#include "FuzzDriver.h"

#include <juce_graphics/juce_graphics.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/AmpHelpers.h"
#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/PedalHelper.h"
#include "tests/support/TempRoot.h"

namespace {

namespace fs = std::filesystem;

using ovtest::spit;

void png(const fs::path& p, int w, int h, juce::Colour c) {
  juce::Image img(juce::Image::ARGB, w, h, true);
  img.clear(img.getBounds(), c);
  juce::MemoryOutputStream out;
  juce::PNGImageFormat().writeImageToStream(img, out);
  spit(p, std::string(static_cast<const char*>(out.getData()), out.getDataSize()));
}

struct Resources {
  Resources() {
    // Must be a writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/ov_icon_fuzz_XXXXXX";
    root = mkdtemp(tmpl);
    res = root / "Resources";
    setenv("OV_ROOT", (root / "home").c_str(), 1);
    setenv("OV_RESOURCES_DIR", res.c_str(), 1);
    gDebugOutputManager.mask = 0;  // a run makes millions of log lines
    // The file names fit the fallback template in the fuzz target: its "StyleA" and "Box1.png"
    // together spell StyleABox1.png, and K1 and case.png appear as they are. Renaming one side
    // alone would leave the template without its pictures.
    png(res / "PedalTemplateImages/StyleABox1.png", 60, 40, juce::Colours::red);
    png(res / "PedalTemplateFixedImages/Jack and Pedal_StyleA.Delay.png", 60, 40, juce::Colours::transparentBlack);
    png(res / "HTML/images/ControlResource/knob/K1/0000.png", 10, 10, juce::Colours::white);
    png(res / "HTML/images/ControlResource/switch/Switch.Red.On.png", 10, 10, juce::Colours::yellow);
    png(res / "HTML/images/ControlResource/wheel/head_wheel.png", 64, 8, juce::Colours::blue);
    png(res / "TemplateImages/case.png", 64, 32, juce::Colours::green);
    png(res / "TemplateIconImages/case.png", 32, 32, juce::Colours::green);
    png(res / "HTML/images/Share.BG.png", 32, 32, juce::Colours::grey);
    spit(res / "HTML/Config/cab.json", "{}");
  }
  ~Resources() {
    // The error_code overload reports failure without throwing, which matters in a destructor,
    // where an exception would terminate the process.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root, res;
};

// The local static is built on the first input and kept until exit, so the pictures are written
// once and not for each input.
Resources& resources() {
  static Resources r;
  return r;
}

// Pictures drawn, for the summary: a run that draws none tests nothing.
struct Drawn {
  ~Drawn() { std::fprintf(stderr, "icon_layout_fuzz: %ld pictures drawn\n", count); }
  long count = 0;
} drawn;

// Empty output is accepted and not counted. Anything else must decode as an image with sides of at
// most 8192: 8192 passes, 8193 is a finding. Since finding() does not return, the size is read
// only from a valid image.
void check(const juce::MemoryOutputStream& out, const char* what) {
  if (out.getDataSize() == 0) return;
  ++drawn.count;
  const juce::Image img = juce::ImageFileFormat::loadFrom(out.getData(), out.getDataSize());
  if (!img.isValid()) ovfuzz::finding(what);
  if (img.getWidth() > 8192 || img.getHeight() > 8192) ovfuzz::finding("an icon above the canvas cap");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Resources& r = resources();
  const std::string input(reinterpret_cast<const char*>(data), size);
  // Splits at the first NUL; later ones stay in the template text. Without a NUL, find gives npos,
  // so substr takes the whole input as the layout and the template is empty.
  const size_t nul = input.find('\0');
  const std::string layout = input.substr(0, nul);
  const std::string templateText = nul == std::string::npos ? std::string() : input.substr(nul + 1);
  spit(r.res / "HTML/Config/pedalcustompanel.json", layout);
  spit(r.res / "HTML/Config/BrandFontsLayout.json", layout);
  spit(r.res / "BrandFonts/BrandFontsLayout.json", layout);
  Json::Value tmpl;
  // Text that does not parse, or parses to something other than an object, is replaced by a fixed
  // template, so an input holding just a layout still reaches the renderers with usable values.
  if (!ov::json::parseQuiet(templateText, tmpl) || !tmpl.isObject()) {
    tmpl = Json::Value(Json::objectValue);
    tmpl["panelStyle"] = "StyleA";
    tmpl["Box"] = "Box1.png";
    tmpl["case_material"] = "case.png";
    tmpl["brand"] = "AB";
    tmpl["elements"]["items"][0]["res"] = "K1";
  }
  std::string name = "Fuzz Amp", brand = "Fuzz", variant = "Delay", bg;
  {
    // A stream for each renderer, so that check() sees the output of that one alone.
    juce::MemoryOutputStream out;
    ZemaDistortionHelper::createAmpIconStreamFromTemplateJson(tmpl, brand, out, variant);
    check(out, "the pedal icon is not a picture");
  }
  {
    juce::MemoryOutputStream out;
    ZemaAmp2Helper::createAmpHeadIconStreamFromTemplateJson(tmpl, name, out);
    check(out, "the amp head icon is not a picture");
  }
  {
    juce::MemoryOutputStream out;
    ZemaAmpHelper::createAmpIconStreamFromTemplateJson(tmpl, name, out);
    check(out, "the amp face icon is not a picture");
  }
  {
    juce::MemoryOutputStream out;
    ZemaAmp2HelperType::Cab2TypeValue cab{2, 0};
    ZemaAmp2Helper::createCumuloAmpIconStreamFromTemplateJson(tmpl, name, bg, cab, out);
    check(out, "the cloud preview is not a picture");
  }
  return 0;
}

// "8192" and "8193" sit on both sides of the cap in check(). The last token needs its explicit
// length, as a NUL taken from a plain literal would become an empty string; inserted, it moves the
// split between layout and template.
OV_FUZZ_MAIN("icon_layout_fuzz",
             (ovfuzz::Tokens{"{", "}", "[", "]", ",", ":", "null", "0", "-1", "1", "8192", "8193", "1e30", "-1e30", "2147483648",
                             "0.5", "\"width\":", "\"height\":", "\"bg\":", "\"knobs\":", "\"powers\":", "\"brand\":",
                             "\"StyleA\":", "\"parameters\":", "\"color\":", "\"Red\":", "\"shadow-offset\":",
                             "\"font-family\":", "\"icon-font-size\":", "\"pedalLED\"", "\"../x\"", "\"\xc0\x80\"",
                             std::string("\0", 1)}))
