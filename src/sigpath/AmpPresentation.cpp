// What the page draws amps and designer pedals with (icons, panels, metadata, a pedal's custom
// background), and the background pictures the preset upload sends and the addresses it gets.
#include <juce_graphics/juce_graphics.h>

#include "app/ProductHelper.h"
#include "app/TextUtils.h"
#include "engine/CFxMidiDeco.h"
#include "engine/EngineLog.h"
#include "engine/ZemaPedalFx.h"
#include "model/DistortionModel.h"
#include "sigpath/AmpAccess.h"
#include "sigpath/LockGuards.h"
#include "sigpath/RuvoSigPathImpl.h"
#include "sigpath/manager/fxdata/FxData.h"

#include <algorithm>

using namespace ov::audioprocessor;

namespace ov::zema {

using ov::sigpath::ampBaseOf;
using ov::sigpath::isDesignerAmpKind;

namespace {

constexpr int kMaxPicture = 8192; // a picture larger than this on a side is refused

// Gives null when the index holds no pedal of this class. The pointer belongs to the chain, so
// callers stay under the read guard while they use it.
ZEMADistortion* pedalAt(RuvoSoundFlowModel* flow, const FxIndex& index) {
    return dynamic_cast<ZEMADistortion*>(ov::sigpath::GetDistOnSigPath(flow, index));
}

// An empty path, text that is not UTF-8, a missing file and an unreadable picture all give an
// invalid image, so callers need one isValid test. The encoding is checked first because fromUTF8
// expects well-formed text.
juce::Image loadImage(const std::string& path) {
    if (path.empty() || !ov::isValidUtf8(path)) return {};
    const juce::File f(juce::String::fromUTF8(path.c_str()));
    if (!f.existsAsFile()) return {};
    return juce::ImageFileFormat::loadFrom(f);
}

} // namespace

std::string RuvoSigPathImpl::GetAmpIcon(const FxIndex& index) {
    ReadGuard r(*this);
    std::wstring kind;
    CFx* fx = GetAmpOnSigPath(index, kind);
    ZemaAmpBase* base = fx && isDesignerAmpKind(kind) ? ampBaseOf(fx) : nullptr;
    AmpBaseModel* amp = base ? base->getAmp() : nullptr;
    if (!amp) return std::string();
    // One amp model serves both halves of an amp: a part other than 0 gets the cab icon, part 0
    // the head icon.
    return base->part != 0 ? amp->createAmpCabIcon() : amp->createAmpHeadIcon();
}

Json::Value RuvoSigPathImpl::GetAmpPanelData(const FxIndex& index) {
    ReadGuard r(*this);
    std::wstring kind;
    CFx* fx = GetAmpOnSigPath(index, kind);
    ZemaAmpBase* base = fx && isDesignerAmpKind(kind) ? ampBaseOf(fx) : nullptr;
    AmpBaseModel* amp = base ? base->getAmp() : nullptr;
    // An amp without a panel gives a null value, the same as an index without a designer amp.
    if (!amp || !amp->panel()) return Json::Value();
    return amp->panel()->serializeToJson();
}

// Reports the kind through productId for any amp found, so an expansion head yields "PackAmpHead"
// together with null metadata. Without an amp, productId keeps what the caller put in it.
Json::Value RuvoSigPathImpl::GetAmpMetaData(const FxIndex& index, std::wstring& productId) {
    ReadGuard r(*this);
    std::wstring kind;
    CFx* fx = GetAmpOnSigPath(index, kind);
    if (fx) productId = kind;
    ZemaAmpBase* base = fx && isDesignerAmpKind(kind) ? ampBaseOf(fx) : nullptr;
    return base ? base->getMetaData() : Json::Value();
}

std::string RuvoSigPathImpl::GetDistPedalIcon(const FxIndex& index) {
    ReadGuard r(*this);
    ZEMADistortion* pedal = pedalAt(m_ruvoSoundFlowModel, index);
    DistortionModel* m = pedal ? pedal->pedalModel : nullptr;
    return m && m->panel() ? m->panel()->getStr("iconImage") : std::string();
}

Json::Value RuvoSigPathImpl::GetDistPanelData(const FxIndex& index) {
    ReadGuard r(*this);
    ZEMADistortion* pedal = pedalAt(m_ruvoSoundFlowModel, index);
    DistortionModel* m = pedal ? pedal->pedalModel : nullptr;
    return m && m->panel() ? m->panel()->serializeToJson() : Json::Value();
}

// The metadata comes from the pedal itself, so unlike the icon and the panel it does not need a
// pedal model.
Json::Value RuvoSigPathImpl::GetDistMetaData(const FxIndex& index) {
    ReadGuard r(*this);
    ZEMADistortion* pedal = pedalAt(m_ruvoSoundFlowModel, index);
    return pedal ? pedal->getMetaData() : Json::Value();
}

// Has three outcomes: an empty string when there is no pedal model, the bare data prefix when no
// picture can be made, and the prefix followed by Base64 PNG bytes on success. The path and style
// are copied under the read guard, so the slow file work needs no pointer into the chain.
std::string RuvoSigPathImpl::GetDistCustomBackground(const FxIndex& index) {
    const std::string prefix = "data:image/png;base64,";
    std::string picture, style;
    {
        ReadGuard r(*this);
        ZEMADistortion* pedal = pedalAt(m_ruvoSoundFlowModel, index);
        DistortionModel* m = pedal ? pedal->pedalModel : nullptr;
        if (!m) return std::string();
        if (m->panel()) {
            const Json::Value panel = m->panel()->serializeToJson();
            if (panel.isObject() && panel["panelStyle"].isString()) style = panel["panelStyle"].asString();
        }
        picture = m->getBackgroundImgPath();
    }
    // The pictures are read and drawn outside the path's lock.
    if (picture.empty()) return prefix;
    const juce::Image back = loadImage(picture);
    // The limit bounds the canvas made below: at 8192 by 8192 and four bytes a pixel it takes
    // 268,435,456 bytes.
    if (!back.isValid() || back.getWidth() > kMaxPicture || back.getHeight() > kMaxPicture) return prefix;
    // The style comes with presets and the page: one path component below the mask folder.
    if (!ProductHelper::isSafePathComponent(style) || !ov::isValidUtf8(style)) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::GetDistCustomBackground error, no mask for panel style '%s'", style.c_str());
        return prefix;
    }
    const std::string maskPath = ov::sigpath::ampResourcesDir() + "/PedalTemplateFixedImages/" + style + "_mask.png";
    const juce::Image mask = loadImage(maskPath);
    if (!mask.isValid()) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::GetDistCustomBackground error, cannot read %s", maskPath.c_str());
        return prefix;
    }
    // The canvas has the size of the background and starts fully transparent, so what the mask
    // leaves out stays see-through in the PNG.
    juce::Image out(juce::Image::ARGB, back.getWidth(), back.getHeight(), true);
    {
        // The inner scope destroys the graphics context, so drawing is finished before the image
        // is encoded.
        juce::Graphics g(out);
        g.setTiledImageFill(back, 0, 0, 1.0f);
        // The last argument makes JUCE use only the mask's alpha and fill it with the current
        // brush, here the background picture. The mask is stretched to the background's size, so
        // the two files may differ in dimensions.
        g.drawImage(mask, 0, 0, back.getWidth(), back.getHeight(), 0, 0, mask.getWidth(), mask.getHeight(), true);
    }
    juce::MemoryOutputStream stream(2048);
    juce::PNGImageFormat png;
    if (!png.writeImageToStream(out, stream)) return prefix;
    // PNG data contains zero bytes, so the string is built with an explicit length.
    const std::string bytes(static_cast<const char*>(stream.getData()), stream.getDataSize());
    return prefix + crypto::Encryptor::Base64Encode(bytes);
}

// Slot 0 fills first and slots 1 to 3 share second, where a later slot overwrites an earlier one:
// with pictures in slots 1 and 3, second ends up with that of slot 3. A string without a matching
// picture is left as it was, and the result is true even when none is found.
bool RuvoSigPathImpl::GetAmpBackgroundImgPath(std::string& first, std::string& second) {
    ReadGuard r(*this);
    ov::sigpath::AmpTypeObj found;
    ov::sigpath::findAmpOnSigpath(m_ruvoSoundFlowModel, found);
    for (int i = 0; i < 4; ++i) {
        if (!found.fx[i] || !isDesignerAmpKind(found.productId[i])) continue;
        ZemaAmpBase* base = ampBaseOf(found.fx[i]);
        AmpBaseModel* amp = base ? base->getAmp() : nullptr;
        const std::string path = amp ? amp->getBackgroundImgPath() : std::string();
        if (path.empty()) continue;
        (i == 0 ? first : second) = path;
    }
    return true;
}

// Uses the same slot order as GetAmpBackgroundImgPath, so the addresses must come back in the
// order in which the paths were given: first to slot 0, second to slots 1 to 3.
void RuvoSigPathImpl::SetAmpBackgroundImgUrl(std::string& first, std::string& second) {
    ReadGuard r(*this);
    ov::sigpath::AmpTypeObj found;
    ov::sigpath::findAmpOnSigpath(m_ruvoSoundFlowModel, found);
    for (int i = 0; i < 4; ++i) {
        if (!found.fx[i] || !isDesignerAmpKind(found.productId[i])) continue;
        if (ZemaAmpBase* base = ampBaseOf(found.fx[i])) base->backgroundImgUrl = i == 0 ? first : second;
    }
}

// Maps each pedal that has a background picture to its path, keyed by the section form as text.
// The second block of path 1 has the key of {0, 2, 1}. SetDistBackgroundImgUrl accepts the same
// form, so the two must change together.
std::map<std::string, std::string> RuvoSigPathImpl::GetAllDistPedalBackgroundImgPathOnSigPath() {
    ReadGuard r(*this);
    std::map<std::string, std::string> out;
    const auto names = ZEMADistortion::availableDescriptorNames();
    ov::sigpath::forEachSectionPosition(m_ruvoSoundFlowModel, [&](AudioProcessor* p, int section, int row) {
        auto* deco = dynamic_cast<CFxMidiDeco*>(p);
        // Returning true means go on with the next block; false would end the visit and lose the
        // pedals behind this one.
        if (!deco) return true;
        const std::wstring product = ov::sigpath::productIdOf(deco);
        if (std::find(names.begin(), names.end(), product) == names.end()) return true;
        auto* pedal = dynamic_cast<ZEMADistortion*>(deco->wrapped().get());
        if (!pedal || !pedal->pedalModel) return true;
        const std::string picture = pedal->pedalModel->getBackgroundImgPath();
        if (!picture.empty()) out[ToStdString(FxIndex{0, section, row})] = picture;
        return true;
    });
    return out;
}

void RuvoSigPathImpl::SetDistBackgroundImgUrl(const FxIndex& index, std::string& url) {
    ReadGuard r(*this);
    // The upload hands back the keys of GetAllDistPedalBackgroundImgPathOnSigPath (section
    // form); a place of the grapher is taken as it is.
    FxIndex at = index;
    // Group 0 can mean either form, so the section form is tried first and the index is kept as
    // given if that finds no block. An index with another group cannot be a section form and skips
    // the conversion.
    if (index.group == 0) {
        const FxIndex resolved = ov::sigpath::fxIndexOfSectionForm(m_ruvoSoundFlowModel, index);
        if (resolved.group >= 0) at = resolved;
    }
    // If the chain has changed and the place no longer holds a pedal, the address is dropped
    // silently.
    if (ZEMADistortion* pedal = pedalAt(m_ruvoSoundFlowModel, at)) pedal->backgroundImgUrl = url;
}

} // namespace ov::zema
