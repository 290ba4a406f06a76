// Amp and pedal icons drawn from their panel templates and the pictures in the resources.
#include <juce_graphics/juce_graphics.h>

#include "app/AmpHelpers.h"
#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/PedalHelper.h"
#include "app/TextUtils.h"

using ov::json::element;
using ov::json::integer;
using ov::json::member;
using ov::json::number;
using ov::json::str;

namespace {

constexpr int kMaxCanvas = 8192;  // a layout asking for more is refused

// Template text is outside input: malformed UTF-8 is refused before JUCE sees it (its decoder
// would read past a buffer sized for an overlong form).
juce::String utf8(const std::string& text) {
  // Refused text becomes an empty string, so the rest of the icon is still drawn.
  if (!ov::isValidUtf8(text)) {
    OVLOG(2, "icon: text is not valid UTF-8, left out");
    return {};
  }
  return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

juce::Image loadPicture(const std::string& path) {
  // An empty path is how picturePath reports a refused name. It yields an invalid image, as does a
  // missing file, and the draw helpers skip invalid images: one absent picture costs a layer, not
  // the whole icon.
  if (path.empty() || !ov::isValidUtf8(path)) return {};
  const juce::File f(utf8(path));
  if (!f.existsAsFile()) return {};
  return juce::ImageFileFormat::loadFrom(f);
}

// A picture named by outside text must stay one path component below its folder.
std::string picturePath(const std::string& folder, const std::string& name) {
  if (!ProductHelper::isSafePathComponent(name) || !ov::isValidUtf8(name)) return {};
  return ProductHelper::pathConcatV2(folder, {name});
}

// Scales the src part of the picture into dst. The two rectangles may differ in proportion, in
// which case the picture is stretched.
void draw(juce::Graphics& g, const juce::Image& img, juce::Rectangle<int> src, juce::Rectangle<int> dst) {
  if (!img.isValid() || src.getWidth() <= 0 || src.getHeight() <= 0) return;
  g.drawImage(img, dst.getX(), dst.getY(), dst.getWidth(), dst.getHeight(), src.getX(), src.getY(), src.getWidth(),
              src.getHeight());
}

void drawWhole(juce::Graphics& g, const juce::Image& img, juce::Rectangle<int> dst) {
  if (img.isValid()) draw(g, img, img.getBounds(), dst);
}

juce::Colour colourOf(const Json::Value& c) {
  // Components are 0..1; anything outside (or NaN) is clamped before the integer conversion.
  auto comp = [&](const char* k) {
    // A component of 0.5 gives 127, as 127.5 is truncated. NaN fails v > 0.0 and becomes 0.
    // Missing components also read as 0, so a missing colour object gives opaque black.
    const double v = number(member(c, k));
    const double clamped = v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0;
    return static_cast<juce::uint8>(static_cast<int>(clamped * 255.0));
  };
  return juce::Colour(comp("Red"), comp("Green"), comp("Blue"), static_cast<juce::uint8>(255));
}

std::string resources() { return ProductHelper::bundlePath(); }

// Reads and parses a layout file; false means "draw nothing".
bool readLayout(const std::string& path, Json::Value& layout) {
  const std::string text = ProductHelper::dataWithContentsOfFile(path);
  // The root must be an object because the callers look up brands and panel styles in it by key.
  return ov::json::parseQuiet(text, layout) && layout.isObject();
}

// Geometry of one icon kind in canvas pixels. textX and textY are the top left corner of a 264 x
// 34 text box, fontFactor scales the layout's font size, and the six knobs share one top and size
// and differ only in their left edge.
struct Variant {
  float fontFactor;
  int textX, textY;
  int knobLeft[6];
  int knobTop, knobW, knobH;
};

// These positions are those of kHead1 moved by (10, 15), the corner at which cloudPreview places
// the head: 22 + 10 = 32 for the first knob, 60 + 15 = 75 for the knob row, 8 + 10 = 18 for the
// text. Change them together with that corner.
const Variant kCloud{1.05f, 18, 37, {32, 73, 114, 156, 197, 238}, 75, 30, 34};
const Variant kHead1{1.05f, 8, 22, {22, 63, 104, 146, 187, 228}, 60, 30, 34};
const Variant kHead2{1.05f, 8, 22, {35, 72, 110, 148, 185, 223}, 60, 24, 27};
// Made for the 300 pixel wide canvas of faceIcon: the text box runs from 18 to 18 + 264 = 282,
// leaving 18 pixels on both sides.
const Variant kFace{1.1f, 18, 44, {78, 102, 126, 150, 174, 198}, 88, 22, 24};

std::string knobStyle(const Json::Value& tmpl) {
  // The first entry of elements.items sets the style for all knobs of the icon. If a step of the
  // path is missing or has the wrong type, the result is an empty string.
  return str(member(element(member(member(tmpl, "elements"), "items"), 0), "res"));
}

void drawKnobs(juce::Graphics& g, const Json::Value& tmpl, const Variant& v) {
  const std::string style = knobStyle(tmpl);
  // The style comes from the template and becomes a folder name, so a non-empty one must be a
  // single path component. Otherwise the icon is drawn without knobs.
  if (!style.empty() && !ProductHelper::isSafePathComponent(style)) return;
  const juce::Image knob = loadPicture(ProductHelper::pathConcatV2(
      resources(), {"HTML", "images", "ControlResource", "knob", style, "0000.png"}));
  for (int left : v.knobLeft) drawWhole(g, knob, {left, v.knobTop, v.knobW, v.knobH});
}

// Family cleaning rules of the brand layouts (the amp layouts fold any "Arial" to "Arial").
void cleanFamily(std::string family, bool arialRule, std::string& name, bool& bold) {
  if (family.empty()) family = "Arial";
  // This runs before the bold test, so the order decides the weight: "Arial-BoldMT" becomes plain
  // "Arial" with arialRule, but bold "Arial" without it.
  if (arialRule && family.find("Arial") != std::string::npos) family = "Arial";
  bold = family.find("Bold") != std::string::npos;
  // The cut comes after the bold test because the weight usually stands behind the dash:
  // "Futura-Bold" gives the name "Futura" and bold = true.
  if (auto dash = family.find('-'); dash != std::string::npos) family = family.substr(0, dash);
  name = family;
}

void drawBrand(juce::Graphics& g, const Json::Value& layout, const std::string& key, const std::string& text,
               const Variant& v) {
  // A key that the layout lacks is not an error. The reads below then give their defaults: family
  // Arial, font size 0, no shadow and black.
  const Json::Value& p = member(member(layout, key.c_str()), "parameters");
  std::string family;
  bool bold = false;
  cleanFamily(str(member(p, "font-family")), true, family, bold);
  // An icon-font-size of 20 with a factor of 1.05 gives a height of 21.
  const float height = static_cast<float>(integer(member(p, "icon-font-size"))) * v.fontFactor;
  g.setFont(juce::Font(utf8(family), height, bold ? juce::Font::bold : juce::Font::plain));
  const juce::String name = utf8(text);
  const Json::Value& shadow = member(p, "shadow-offset");
  // The shadow is painted first so that the name lies on top of it. The offset is an array of x
  // and y: [1, 2] with kHead1 moves the text box from (8, 22) to (9, 24).
  if (!shadow.isNull()) {
    g.setColour(colourOf(member(p, "shadow-color")));
    const float dx = static_cast<float>(integer(element(shadow, 0)));
    const float dy = static_cast<float>(integer(element(shadow, 1)));
    g.drawText(name, juce::Rectangle<float>(static_cast<float>(v.textX) + dx, static_cast<float>(v.textY) + dy, 264, 34),
               juce::Justification::centred, false);
  }
  const Json::Value& colour = member(p, "color");
  // "color-preview" is used only when "color" is missing or null; a "color" of the wrong type
  // reads as black.
  g.setColour(colourOf(colour.isNull() ? member(p, "color-preview") : colour));
  g.drawText(name, juce::Rectangle<float>(static_cast<float>(v.textX), static_cast<float>(v.textY), 264, 34),
             juce::Justification::centred, false);
}

void writePng(const juce::Image& img, juce::OutputStream& out) { juce::PNGImageFormat().writeImageToStream(img, out); }

// Maps a file name held in a template member to a path below one resource folder. The name passes
// through picturePath, so a refused one comes back as an empty path.
std::string templatePicture(const char* folder, const Json::Value& tmpl, const char* memberName) {
  return picturePath(ProductHelper::pathConcatV2(resources(), {folder}), str(member(tmpl, memberName)));
}

void headIcon(const Json::Value& tmpl, const std::string& name, const std::string& layoutKey, const Variant& v,
              juce::OutputStream& out) {
  Json::Value layout;
  // The layout is read before anything is drawn; if that fails, the function returns with nothing
  // written to out.
  if (!readLayout(ProductHelper::pathConcatV2(resources(), {"BrandFonts", "BrandFontsLayout.json"}), layout)) return;
  juce::Image canvas(juce::Image::ARGB, 280, 118, true);
  {
    // The enclosing block ends the Graphics object before the canvas is encoded, so no drawing
    // context is still open on the image.
    juce::Graphics g(canvas);
    // The wheel strip fills rows 104 to 117 and is painted first, because the case reaches down to
    // row 115 and has to cover the strip's upper part.
    draw(g, loadPicture(ProductHelper::pathConcatV2(resources(), {"HTML", "images", "ControlResource", "wheel",
                                                                  "head_wheel.png"})),
         {0, 0, 1024, 52}, {0, 104, 280, 14});
    // Back to front: each picture is laid over the one before. All three share one source area,
    // 1024 x 425, which at a width of 280 comes to about 116 rows.
    for (const char* m : {"case_material", "cover", "panel"})
      draw(g, loadPicture(templatePicture("TemplateImages", tmpl, m)), {0, 0, 1024, 425}, {0, 0, 280, 116});
    drawKnobs(g, tmpl, v);
    drawBrand(g, layout, layoutKey, name, v);
  }
  writePng(canvas, out);
}

// Draws the square icon. The callers differ only in the layout file they pass in, and the brand
// member of the template picks the entry in it.
void faceIcon(const Json::Value& tmpl, const std::string& name, const std::string& layoutPath, juce::OutputStream& out) {
  Json::Value layout;
  if (!readLayout(layoutPath, layout)) return;
  juce::Image canvas(juce::Image::ARGB, 300, 300, true);
  {
    juce::Graphics g(canvas);
    const juce::Rectangle<int> src{18, 29, 190, 174}, dst{0, 0, 300, 300};
    draw(g, loadPicture(templatePicture("TemplateIconImages", tmpl, "case_material")), src, dst);
    juce::Image cover = loadPicture(templatePicture("TemplateIconImages", tmpl, "cover"));
    // The source rectangle is measured on a 225 x 225 picture, where it ends at x = 208 and y =
    // 203. A cover of another height is brought to that size first; a 450 pixel cover would
    // otherwise show only a part of its upper left quarter.
    if (cover.isValid() && cover.getHeight() != 225) cover = cover.rescaled(225, 225, juce::Graphics::mediumResamplingQuality);
    draw(g, cover, src, dst);
    draw(g, loadPicture(templatePicture("TemplateIconImages", tmpl, "panel")), src, dst);
    drawKnobs(g, tmpl, kFace);
    drawBrand(g, layout, str(member(tmpl, "brand")), name, kFace);
  }
  writePng(canvas, out);
}

void cloudPreview(const Json::Value& tmpl, const std::string& name, const std::string& customBg,
                  const std::string& cabPicture, juce::OutputStream& out) {
  Json::Value layout;
  if (!readLayout(ProductHelper::pathConcatV2(resources(), {"BrandFonts", "BrandFontsLayout.json"}), layout)) return;
  const std::string R = resources();
  juce::Image canvas(juce::Image::ARGB, 300, 300, true);
  {
    juce::Graphics g(canvas);
    draw(g, loadPicture(ProductHelper::pathConcatV2(R, {"HTML", "images", "Share.BG.png"})), {12, 0, 379, 384},
         {0, 0, 300, 300});
    const juce::Rectangle<int> src{0, 0, 1024, 425}, dst{10, 15, 280, 116};
    // The head layers go case, optional background, cover, panel, knobs, name. The custom
    // background must stay between case and cover, so that the cover still frames it.
    draw(g, loadPicture(templatePicture("TemplateImages", tmpl, "case_material")), src, dst);
    if (!customBg.empty()) {
      draw(g, loadPicture(customBg), {0, 0, 600, 212}, {12, 30, 276, 97});
      // The leather texture goes over the custom background across the whole head, except when the
      // template names the picture for no case material.
      if (str(member(tmpl, "case_material")) != "case_material_none.png")
        draw(g, loadPicture(ProductHelper::pathConcatV2(R, {"HTML", "images", "leather-texture.png"})),
             {0, 0, 2048, 850}, dst);
    }
    draw(g, loadPicture(templatePicture("TemplateImages", tmpl, "cover")), src, dst);
    draw(g, loadPicture(templatePicture("TemplateImages", tmpl, "panel")), src, dst);
    drawKnobs(g, tmpl, kCloud);
    drawBrand(g, layout, str(member(tmpl, "brand")), name, kCloud);
    // The cab picture is a relative path with several folders, so the single-component check does
    // not fit. Instead, ".." and a leading slash are refused. The empty test must come first,
    // since front() on an empty string is undefined.
    if (!cabPicture.empty() && cabPicture.find("..") == std::string::npos && cabPicture.front() != '/')
      draw(g, loadPicture(ProductHelper::pathConcatV2(R, {"HTML", cabPicture})), {0, 0, 596, 280}, {0, 130, 298, 140});
  }
  juce::Image composed(juce::Image::ARGB, 300, 248, true);
  {
    juce::Graphics g(composed);
    // Rows 23 to 130 hold the head and are narrowed from 300 to 280 pixels, with a margin of 10 on
    // both sides. Rows 131 to 270 hold the cab and are copied at full size below, giving 108 + 140
    // = 248 rows. The rest of the canvas is dropped.
    draw(g, canvas, {0, 23, 300, 108}, {10, 0, 280, 108});
    draw(g, canvas, {0, 131, 300, 140}, {0, 108, 300, 140});
  }
  writePng(composed, out);
}

constexpr const char* kStudioCab = "images/SigPath/Cab/CabTypes/BlockControlPanel.cab.Studio.png";

bool readConfig(const char* file, Json::Value& v) {
  // Only the parse is checked, not the type of the root; member() copes with a root that is not an
  // object.
  return ov::json::parseQuiet(
      ProductHelper::dataWithContentsOfFile(ProductHelper::pathConcatV2(resources(), {"HTML", "Config", file})), v);
}

}  // namespace

// ---- cab picture choice --------------------------------------------------------------------------

std::string ZemaAmpHelper::cumuloCabPicture(int cabIndex) {
  Json::Value ir, cab;
  const bool irOk = readConfig("IRLoader.json", ir);
  const bool cabOk = readConfig("cab.json", cab);
  // Index -1 takes the picture named in IRLoader.json. If that file cannot be read, -1 goes on to
  // the lookup below like other indexes. The studio picture is the last resort, when cab.json is
  // unreadable too.
  if (cabIndex == -1 && irOk) return str(member(member(ir, "data"), "cabImage"));
  if (cabOk) return getCabIconData(cabIndex);
  return kStudioCab;
}

std::string ZemaAmp2Helper::cumuloCabPicture(ZemaAmp2HelperType::Cab2TypeValue const& cab) {
  Json::Value ir, cabCfg;
  const bool irOk = readConfig("IRLoader.json", ir);
  const bool cabOk = readConfig("cab.json", cabCfg);
  if (cab.type == 1 && irOk) return str(member(member(ir, "data"), "cabImage"));
  if (!cabOk) return kStudioCab;
  OVLOG(4, "cab block type = %d, value = %d", cab.type, cab.value);
  // The values 98 and 99 are tested before the type, so they win for types 2 and 3 as well. A type
  // that matches nothing below returns an empty string, and cloudPreview then draws no cab.
  if (cab.value == 98) return "images/SigPath/Cab/CabTypes/BlockControlPanel.cab.SuperBassman.png";
  if (cab.value == 99) return "images/SigPath/Cab/CabTypes/BlockControlPanel.cab.Acoustic1.png";
  if (cab.type == 3) return GetCab2CelestionIconData(cab.value);
  if (cab.type == 2) return GetCab2IconData(cab.value);
  return {};
}

// ---- amp renderers -----------------------------------------------------------------------------

void ZemaAmpHelper::createAmpHeadIconStreamFromTemplateJson(Json::Value& tmpl, std::string& ampName,
                                                            juce::OutputStream& out) {
  headIcon(tmpl, ampName, str(member(tmpl, "brand")), kHead1, out);
}

void ZemaAmp2Helper::createAmpHeadIconStreamFromTemplateJson(Json::Value& tmpl, std::string& ampName,
                                                             juce::OutputStream& out) {
  const std::string cover = str(member(tmpl, "cover"));
  // Cuts 6 characters from the front and 4 from the end: "cover_Foo.png" has 13, so substr(6, 3)
  // gives "Foo". The length test keeps the unsigned subtraction from wrapping on shorter names,
  // which give an empty key.
  const std::string key = cover.size() >= 10 ? cover.substr(6, cover.size() - 10) : std::string();
  headIcon(tmpl, ampName, key, kHead2, out);
}

void ZemaAmpHelper::createAmpIconStreamFromTemplateJson(Json::Value& tmpl, std::string& ampName,
                                                        juce::OutputStream& out) {
  faceIcon(tmpl, ampName, pathConcatV2(resources(), {"BrandFonts", "BrandFontsLayout.json"}), out);
}

void ZemaAmp2Helper::createAmpIconStreamFromTemplateJsonOLD(Json::Value& tmpl, std::string& ampName,
                                                            juce::OutputStream& out) {
  faceIcon(tmpl, ampName, pathConcatV2(resources(), {"HTML", "Config", "BrandFontsLayout.json"}), out);
}

void ZemaAmpHelper::createCumuloAmpIconStreamFromTemplateJson(Json::Value& tmpl, std::string& ampName,
                                                              std::string& customBackground, int cabIndex,
                                                              juce::OutputStream& out) {
  cloudPreview(tmpl, ampName, customBackground, cumuloCabPicture(cabIndex), out);
}

void ZemaAmp2Helper::createCumuloAmpIconStreamFromTemplateJson(Json::Value& tmpl, std::string& ampName,
                                                               std::string& customBackground,
                                                               ZemaAmp2HelperType::Cab2TypeValue const& cab,
                                                               juce::OutputStream& out) {
  cloudPreview(tmpl, ampName, customBackground, cumuloCabPicture(cab), out);
}

// ---- pedal renderer ----------------------------------------------------------------------------

void ZemaDistortionHelper::createAmpIconStreamFromTemplateJson(Json::Value& tmpl, std::string& brand,
                                                               juce::OutputStream& out, std::string& variant) {
  const std::string R = resources();
  Json::Value layout;
  if (!readLayout(pathConcatV2(R, {"HTML", "Config", "pedalcustompanel.json"}), layout)) return;
  // The panel style does two jobs: it is the key of the pedal's entry in the layout and a part of
  // the picture file names below.
  const std::string S = str(member(tmpl, "panelStyle"));
  const Json::Value& P = member(layout, S.c_str());
  const Json::Value& bg = member(P, "bg");
  const int W = integer(member(bg, "width")), H = integer(member(bg, "height"));
  // The size comes from the layout file, so it is limited before the canvas is allocated. A
  // missing width or height reads as 0 and ends here.
  if (W <= 0 || H <= 0 || W > kMaxCanvas || H > kMaxCanvas) return;  // no size, nothing to draw

  juce::Image canvas(juce::Image::ARGB, W, H, true);
  {
    juce::Graphics g(canvas);
    const juce::Rectangle<int> whole{0, 0, W, H};
    // Style and box are joined before the check, so picturePath judges the complete file name.
    drawWhole(g, loadPicture(picturePath(pathConcatV2(R, {"PedalTemplateImages"}), S + str(member(tmpl, "Box")))), whole);
    // Style "A" gives "Jack and Pedal_A.png"; with the variant "red" it is "Jack and
    // Pedal_A.red.png".
    const std::string jack = variant.empty() ? "Jack and Pedal_" + S + ".png" : "Jack and Pedal_" + S + "." + variant + ".png";
    drawWhole(g, loadPicture(picturePath(pathConcatV2(R, {"PedalTemplateFixedImages"}), jack)), whole);

    const std::string knobRes = knobStyle(tmpl);
    const juce::Image knob =
        ProductHelper::isSafePathComponent(knobRes)
            ? loadPicture(pathConcatV2(R, {"HTML", "images", "ControlResource", "knob", knobRes, "0000.png"}))
            : juce::Image();
    // One picture serves all knobs, but here each entry brings its own rectangle, in pixels of the
    // unscaled canvas.
    ov::json::forEachEntry(member(P, "knobs"), [&](const Json::Value& k) {
      drawWhole(g, knob, {integer(member(k, "left")), integer(member(k, "top")), integer(member(k, "width")),
                          integer(member(k, "height"))});
    });
    ov::json::forEachEntry(member(P, "powers"), [&](const Json::Value& p) {
      // Other kinds of entry are skipped. The lamp is drawn as a square, with its width used for
      // the height too.
      if (str(member(p, "pid")) != "pedalLED") return;
      const juce::Image led = loadPicture(picturePath(pathConcatV2(R, {"HTML", "images", "ControlResource", "switch"}),
                                                      "Switch." + str(member(p, "res")) + ".On.png"));
      const int w = integer(member(p, "width"));
      drawWhole(g, led, {integer(member(p, "left")), integer(member(p, "top")), w, w});
    });

    const Json::Value& B = member(bg, "brand");
    std::string family;
    bool bold = false;
    // The Arial rule is off here, so "Arial-Bold" stays bold.
    cleanFamily(str(member(B, "font-family")), false, family, bold);
    g.setFont(juce::Font(utf8(family), static_cast<float>(integer(member(B, "font-size"))) * 1.1f,
                         bold ? juce::Font::bold : juce::Font::plain));
    g.setColour(juce::Colour(0xFFFFFFFFu));
    g.drawText(utf8(brand),
               juce::Rectangle<float>(static_cast<float>(integer(member(B, "left"))),
                                      static_cast<float>(integer(member(B, "top"))),
                                      static_cast<float>(integer(member(B, "width"))),
                                      static_cast<float>(integer(member(B, "height")))),
               juce::Justification::centred, false);
  }
  // The icon is 512 high; a layout so wide that its icon would pass the canvas cap is refused.
  const long long scaledW = (static_cast<long long>(W) * 512) / H;
  // A 600 x 1000 layout gives 600 * 512 / 1000 = 307. A 1 x 600 layout rounds down to 0 and an
  // 8192 x 100 one gives 41943; both are refused with nothing written to out.
  if (scaledW <= 0 || scaledW > kMaxCanvas) {
    OVLOG(2, "pedal icon: layout %d x %d refused", W, H);
    return;
  }
  const int outW = static_cast<int>(scaledW);
  juce::Image scaled(juce::Image::ARGB, outW, 512, true);
  {
    juce::Graphics g(scaled);
    drawWhole(g, canvas, {0, 0, outW, 512});
  }
  writePng(scaled, out);
}
