// Writes the resources that the product environment reads and that are ours to design: the
// pictures behind the amp, pedal and cab icons, the brand-font and pedal panel layouts, and
// minimal valid config files (written only when missing, since their owners may fill them).
// Deterministic: shapes and colours only, no text, no fonts.
// Usage: ov_gen_appresources RESOURCES_DIR      (the repository's resources/ folder)
#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/ProductHelper.h"

namespace {

juce::File root;
int written = 0;

juce::uint32 hashOf(const std::string& s) {
  juce::uint32 h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

void writePng(const std::string& rel, const juce::Image& img) {
  const juce::File f = root.getChildFile(juce::String::fromUTF8(rel.c_str()));
  f.getParentDirectory().createDirectory();
  juce::MemoryOutputStream out;
  juce::PNGImageFormat().writeImageToStream(img, out);
  if (!ProductHelper::writeDataToFile(static_cast<const unsigned char*>(out.getData()), out.getDataSize(),
                                      f.getFullPathName().toStdString())) {
    std::fprintf(stderr, "cannot write %s\n", rel.c_str());
    std::exit(1);
  }
  ++written;
}

void writeText(const std::string& rel, const std::string& text, bool onlyIfMissing) {
  const juce::File f = root.getChildFile(juce::String::fromUTF8(rel.c_str()));
  if (onlyIfMissing && f.exists()) return;
  f.getParentDirectory().createDirectory();
  if (!ProductHelper::writeDataToFile(text, f.getFullPathName().toStdString())) {
    std::fprintf(stderr, "cannot write %s\n", rel.c_str());
    std::exit(1);
  }
  ++written;
}

juce::Colour tint(const std::string& name, float brightness) {
  const juce::uint32 h = hashOf(name);
  return juce::Colour::fromHSV(static_cast<float>(h % 360) / 360.0f, 0.35f + static_cast<float>((h >> 9) % 30) / 100.0f,
                               brightness, 1.0f);
}

juce::Image canvas(int w, int h) { return juce::Image(juce::Image::ARGB, w, h, true); }

// A cabinet face: tolex frame, grille cloth and one to four speakers, by the name's hash.
juce::Image cabFace(const std::string& name) {
  auto img = canvas(596, 280);
  juce::Graphics g(img);
  g.setColour(juce::Colour(0xff1c1c1c));
  g.fillRoundedRectangle(2, 2, 592, 276, 14);
  g.setColour(tint(name, 0.55f));
  g.fillRoundedRectangle(18, 18, 560, 244, 8);
  const int speakers = 1 + static_cast<int>(hashOf(name + "#") % 4);
  const int cols = speakers == 1 ? 1 : 2, rows = speakers > 2 ? 2 : 1;
  const float cw = 560.0f / static_cast<float>(cols), ch = 244.0f / static_cast<float>(rows);
  for (int i = 0; i < speakers; ++i) {
    const float cx = 18 + cw * (static_cast<float>(i % cols) + 0.5f), cy = 18 + ch * (static_cast<float>(i / cols) + 0.5f);
    const float r = std::min(cw, ch) * 0.4f;
    g.setColour(tint(name, 0.35f));
    g.drawEllipse(cx - r, cy - r, 2 * r, 2 * r, 3.0f);
    g.drawEllipse(cx - r * 0.3f, cy - r * 0.3f, r * 0.6f, r * 0.6f, 2.0f);
  }
  return img;
}

juce::Image knob(int w, int h, juce::Colour body) {
  auto img = canvas(w, h);
  juce::Graphics g(img);
  const float d = static_cast<float>(std::min(w, h)) - 4.0f;
  g.setColour(body);
  g.fillEllipse(2, 2, d, d);
  g.setColour(juce::Colours::white);
  g.drawLine(static_cast<float>(w) / 2, static_cast<float>(h) / 2, static_cast<float>(w) / 2, 4, 2.5f);
  return img;
}

juce::Image ampLayer(int w, int h, const std::string& kind) {
  auto img = canvas(w, h);
  juce::Graphics g(img);
  const float sx = static_cast<float>(w) / 1024.0f, sy = static_cast<float>(h) / 425.0f;
  if (kind == "case") {
    g.setColour(juce::Colour(0xff262220));
    g.fillRoundedRectangle(0, 0, static_cast<float>(w), static_cast<float>(h), 24 * sx);
  } else if (kind == "cover") {
    g.setColour(juce::Colour(0xff8a7f6a));
    g.fillRect(40 * sx, 40 * sy, 944 * sx, 150 * sy);
  } else if (kind == "panel") {
    g.setColour(juce::Colour(0xffc9b98f));
    g.fillRect(40 * sx, 230 * sy, 944 * sx, 150 * sy);
  }
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s RESOURCES_DIR\n", argv[0]);
    return 2;
  }
  root = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);

  // Sharing background, leather, wheel strip, knobs and switches.
  {
    auto bg = canvas(400, 384);
    juce::Graphics g(bg);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff30343c), 0, 0, juce::Colour(0xff101114), 0, 384, false));
    g.fillAll();
    writePng("HTML/images/Share.BG.png", bg);
  }
  {
    auto lt = canvas(2048, 850);
    juce::Graphics g(lt);
    g.fillAll(juce::Colour(0x40201810));
    g.setColour(juce::Colour(0x18000000));
    for (int y = 0; y < 850; y += 6) g.drawHorizontalLine(y, 0, 2048);
    writePng("HTML/images/leather-texture.png", lt);
  }
  {
    auto wheel = canvas(1024, 52);
    juce::Graphics g(wheel);
    g.fillAll(juce::Colour(0xff111111));
    g.setColour(juce::Colour(0xff444444));
    for (int x : {60, 964}) g.fillEllipse(static_cast<float>(x) - 26, 0, 52, 52);
    writePng("HTML/images/ControlResource/wheel/head_wheel.png", wheel);
  }
  writePng("HTML/images/ControlResource/knob/KnobBlack/0000.png", knob(60, 68, juce::Colour(0xff151515)));
  writePng("HTML/images/ControlResource/knob/KnobChrome/0000.png", knob(60, 68, juce::Colour(0xffb8bcc2)));
  for (auto [name, c] : {std::pair{"Red", juce::Colour(0xffe02020)}, std::pair{"Green", juce::Colour(0xff20d040)}}) {
    auto led = canvas(32, 32);
    juce::Graphics g(led);
    g.setColour(c);
    g.fillEllipse(4, 4, 24, 24);
    writePng(std::string("HTML/images/ControlResource/switch/Switch.") + name + ".On.png", led);
  }

  // Amp template layers, full and icon size.
  for (auto [file, kind] : {std::pair{"case_material_tolex.png", "case"}, std::pair{"case_material_none.png", "none"},
                            std::pair{"cover_OV.png", "cover"}, std::pair{"panel_plain.png", "panel"}}) {
    writePng(std::string("TemplateImages/") + file, ampLayer(1024, 425, kind));
    writePng(std::string("TemplateIconImages/") + file, ampLayer(225, 225, kind));
  }

  // Cab pictures for every table row, the impulse-response loader and the speaker pictures.
  const std::vector<std::string> cabs = {
      "Studio", "65Deluxe", "TweedDeluxe", "Match", "JC120", "Twin", "AC30", "DrZ", "Bassman", "Orange", "Marshall",
      "Bogner", "Hiwatt", "Rect", "5150", "Acoustic", "Acoustic1", "RedHead", "GK700", "SVT", "SuperBassman",
      "65DeluxeReverb", "66Bassman", "VibroKing", "1965A", "VHT212", "Orange212", "RandallThrasher", "Soldano412",
      "Engl", "BluesLux", "HotRod", "VibroLux", "SoloStar", "BigBass", "BassGKCX", "BassSuperbDuo", "BassGKNeo",
      "British900", "HiwayFane", "Rectifier", "BritishCarbon", "MetalV", "BritishG12V", "BassSuperbSix",
      "BassSuperbEight", "VurevuDazuda", "Zaderod", "ZozoziDirodeze", "BlackFace", "SorvikArch", "Treadplate",
      "ACChime", "JCClean", "MatchDC", "BritishBreaker", "BritishLead800", "RetroSonicSampler", "InsaneIII", "BE101",
      "SLO", "PlexiLead", "BritishRock", "BoogieIV", "IRLoader"};
  for (const auto& c : cabs) writePng("HTML/images/SigPath/Cab/CabTypes/BlockControlPanel.cab." + c + ".png", cabFace(c));
  for (const char* s : {"G12M-Greenback", "G12H-75-Creamback", "G12M-65-Creamback", "G12-65", "Vintage30", "CelestionBlue",
                        "Neo-Creamback", "G12H-150-Redback", "G12H-Anniversary", "A-Type"})
    writePng(std::string("HTML/images/SigPath/Cab/CabTypes/Celestion/BlockControlPanel.Cab.") + s + ".png",
             cabFace(std::string("cel-") + s));

  // Pedal faces: style "Classic", two boxes, a jack-and-pedal layer per variant.
  for (auto [box, c] : {std::pair{"Box.Red.png", juce::Colour(0xffb02828)}, std::pair{"Box.Blue.png", juce::Colour(0xff2850b0)}}) {
    auto img = canvas(300, 400);
    juce::Graphics g(img);
    g.setColour(c);
    g.fillRoundedRectangle(10, 10, 280, 380, 18);
    writePng(std::string("PedalTemplateImages/Classic") + box, img);
  }
  for (const char* v : {"", ".Dist", ".Delay", ".Mod"}) {
    auto img = canvas(300, 400);
    juce::Graphics g(img);
    g.setColour(juce::Colour(0xff202020));
    g.fillRect(0, 60, 10, 40);
    g.fillRect(290, 60, 10, 40);
    g.setColour(juce::Colour(0xff9a9a9a));
    g.fillRoundedRectangle(40, 280, 220, 90, 10);
    writePng(std::string("PedalTemplateFixedImages/Jack and Pedal_Classic") + v + ".png", img);
  }
  // The mask of each panel style of pedalcustompanel.json: the pedal's outline as alpha, which a
  // custom background picture is painted through (the face's size, a rounded rectangle).
  for (const char* style : {"Classic"}) {
    auto img = canvas(300, 400);
    juce::Graphics g(img);
    g.setColour(juce::Colours::white);
    g.fillRoundedRectangle(10, 10, 280, 380, 18);
    writePng(std::string("PedalTemplateFixedImages/") + style + "_mask.png", img);
  }

  // Layouts.
  const std::string brands = R"({
   "OV" : {
      "parameters" : {
         "font-family" : "DejaVuSans-Bold",
         "icon-font-size" : 22,
         "shadow-offset" : [ 1, 1 ],
         "shadow-color" : { "Red" : 0, "Green" : 0, "Blue" : 0 },
         "color" : { "Red" : 0.95, "Green" : 0.9, "Blue" : 0.75 }
      }
   },
   "Plain" : {
      "parameters" : {
         "font-family" : "DejaVuSans",
         "icon-font-size" : 20,
         "color-preview" : { "Red" : 1, "Green" : 1, "Blue" : 1 }
      }
   }
}
)";
  writeText("BrandFonts/BrandFontsLayout.json", brands, false);
  writeText("HTML/Config/BrandFontsLayout.json", brands, false);
  writeText("HTML/Config/pedalcustompanel.json", R"({
   "Classic" : {
      "bg" : {
         "width" : 300,
         "height" : 400,
         "brand" : { "font-family" : "DejaVuSans-Bold", "font-size" : 24, "left" : 20, "top" : 200, "width" : 260, "height" : 40 }
      },
      "knobs" : [
         { "left" : 40, "top" : 40, "width" : 60, "height" : 68 },
         { "left" : 120, "top" : 40, "width" : 60, "height" : 68 },
         { "left" : 200, "top" : 40, "width" : 60, "height" : 68 }
      ],
      "powers" : [ { "pid" : "pedalLED", "res" : "Red", "left" : 138, "top" : 140, "width" : 24 } ]
   }
}
)", false);

  // The app model file: only "bottomBar" is read at start. Both levels are parameter 2 of the
  // engine's "ZA2.AutoGain" level blocks, whose default 0.85 is 0 dB on the level table (so a
  // fresh instance neither boosts nor cuts); the input lock starts on, as in a fresh bottom bar.
  writeText("HTML/Config/defaultAppModel.json", R"({
   "bottomBar" : {
      "inputLevel" : { "level" : 0.85 },
      "inputLevelLock" : true,
      "outputLevel" : { "level" : 0.85 }
   }
}
)", false);
  // The settings menu template: the three settings with the settings model's own defaults, so
  // reading the template on a fresh model changes nothing.
  writeText("HTML/Config/settingsMenu.json", R"({
   "Settings" : {
      "items" : [
         { "name" : "Input Channel", "value" : "Left Channel" },
         { "name" : "Knob Gesture", "value" : "Auto Detect" },
         { "name" : "Latency", "value" : "Normal" }
      ]
   }
}
)", false);

  // Minimal valid files for data that other parts own; never overwritten.
  writeText("HTML/Config/cab.json", "{}\n", true);
  writeText("HTML/Config/IRLoader.json",
            "{ \"data\" : { \"cabImage\" : \"images/SigPath/Cab/CabTypes/BlockControlPanel.cab.IRLoader.png\" } }\n", true);
  for (const char* f : {"FxList.json", "AmpList.json", "PedalList.json", "cabZa2List.json"})
    writeText(std::string("HTML/Config/") + f, "[]\n", true);
  writeText("HTML/FactoryDefaultAmps/cate.json", "[]\n", true);
  writeText("HTML/Amp2FactoryPresets/GlobalPresets/cate.json", "[]\n", true);

  std::printf("wrote %d files into %s\n", written, root.getFullPathName().toRawUTF8());
  return 0;
}
