/*
 * Turns effects, splitters and mixers of the chain into the JSON objects the page shows. The
 * delegate at the end answers for splitters and mixers itself and passes an effect to the function
 * it was built with. serializeFxToJson picks one branch by product id for the descriptor, ids and
 * pictures, then adds active, selected, parameters and a fallback uniqueid. The static describer
 * hooks may stay empty, so they are tested before each call.
 */
#include "sigpath/manager/fxdata/FxData.h"

#include "app/AmpHelpers.h"
#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/TextUtils.h"
#include "app/ZemaZa2Helper.h"
#include "engine/CFxMidiDeco.h"
#include "engine/DualPath.h"
#include "engine/EffectCatalogue.h"
#include "engine/EngineLog.h"
#include "engine/RuvoSoundFlowModel.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace ov::sigpath {

using audioprocessor::AudioProcessor;

std::function<void(CFxMidiDeco&, int, Json::Value&)> FxPageDescribers::amp;
std::function<void(CFxMidiDeco&, Json::Value&)> FxPageDescribers::pedal;
std::function<std::string(const std::string&, int)> FxPageDescribers::cabName;

// The prefix may stand anywhere in the id, and "zema." is tried first. "zema.cab2" gives "cab2",
// "ZA2.KorvexCab" gives "KorvexCab", and an id that ends with the prefix gives an empty string
// rather than "cab".
std::string parseCabType(const std::string& id) {
    for (const char* prefix : {kDspIdPrefix, kDspIdPrefixZA2}) {
        const auto at = id.find(prefix);
        if (at != std::string::npos) return id.substr(at + std::char_traits<char>::length(prefix));
    }
    return "cab";
}

int choiceIndexOf(float value) {
    // NaN and infinities become choice 0, because converting them to int is undefined.
    if (!std::isfinite(value)) return 0;
    // In single precision, as the choice was stored: 0.0025f x 1000 is 2.5 and gives 3.
    const float v = std::round(value * 1000.0f); // halves away from zero
    // The clamp runs in double because 2147483647 has no exact float; in float the upper bound
    // would round up to 2147483648 and overflow the int.
    return int(std::clamp(double(v), -2147483648.0, 2147483647.0));
}

std::string withoutExtension(const std::string& fileName) {
    return fileName.size() < 4 ? fileName : fileName.substr(0, fileName.size() - 4);
}

namespace {

// Keeps the low byte of each character, which is lossless for the ASCII ids compared below; a
// character above 0xFF would turn into another one.
std::string narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s += char(static_cast<unsigned char>(c & 0xFF));
    return s;
}

juce::Image picture(const std::string& path) {
    if (path.empty()) return {};
    // A file that cannot be loaded gives an invalid image, which the callers test with isValid
    // before drawing.
    return juce::ImageFileFormat::loadFrom(juce::File(juce::String::fromUTF8(path.c_str())));
}

// The pack cab's picture over its wheel, as a PNG data URL.
std::string composedCabPicture(const std::string& cabPicture) {
    const std::string html = ProductHelper::pathConcatV2(ProductHelper::bundlePath(), {"HTML"});
    // The canvas starts transparent, so a picture that is missing leaves its area clear and a
    // valid PNG is still produced.
    juce::Image canvas(juce::Image::ARGB, 596, 302, true);
    {
        // The graphics context ends with this block, so drawing is finished before the canvas is
        // encoded.
        juce::Graphics g(canvas);
        const juce::Image wheel = picture(ProductHelper::pathConcatV2(html, {"images", "ControlResource", "wheel", "cab_wheel.png"}));
        // The wheel covers rows 261 to 300 and the cab rows 0 to 279. They share rows 261 to 279,
        // so the wheel has to be drawn first for the cab to lie over it.
        if (wheel.isValid()) g.drawImage(wheel, 0, 261, 596, 40, 0, 0, 596, 40);
        if (!cabPicture.empty()) {
            const juce::Image cab = picture(ProductHelper::pathConcatV2(html, {cabPicture}));
            if (cab.isValid()) g.drawImage(cab, 0, 0, 596, 280, 0, 0, 596, 280);
        }
    }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(canvas, out);
    return "data:image/png;base64," +
           base64_encode(static_cast<const unsigned char*>(out.getData()), unsigned(out.getDataSize()));
}

std::string irLoaderCabPicture() {
    Json::Value cfg;
    std::string text;
    // The configuration is read again on each call; a missing or unparsable file gives an empty
    // path, and the picture then shows the wheel alone.
    if (!ProductHelper::readFileAsData(
            ProductHelper::pathConcatV2(ProductHelper::bundlePath(), {"HTML", "Config", "IRLoader.json"}), text) ||
        !ov::json::parseQuiet(text, cfg))
        return {};
    return ov::json::str(ov::json::member(ov::json::member(cfg, "data"), "cabImage"));
}

void describeParameters(CFxMidiDeco& fx, Json::Value& out) {
    Json::Value params(Json::arrayValue);
    const int n = fx.getNumParameters();
    for (int i = 0; i < n; ++i) {
        Json::Value p(Json::objectValue);
        p["index"] = i;
        p["value"] = double(fx.getParameter(i));
        // A negative controller or automation slot means none, and its key is left out instead of
        // being written as -1.
        const int cc = fx.midiForParamter(i);
        if (cc >= 0) p["midi_cc"] = cc;
        const int slot = fx.getFirstAutomationByIndex(i);
        if (slot >= 0) p["automation"] = slot;
        int type = fx.typeOfParameter(i);
        // An entry in paramTypes overrides the type the effect reports; a type still negative
        // after that is written as 0.
        auto it = fx.paramTypes.find(i);
        if (it != fx.paramTypes.end()) type = it->second;
        p["type"] = type < 0 ? 0 : type;
        params.append(p);
    }
    out["Parameters"] = params;
}

} // namespace

Json::Value serializeFxToJson(CFxMidiDeco* fx, const FxPageContext& context) {
    if (!fx) {
        OVLOG(2, "innerFx == NULL");
        return Json::Value();
    }
    Json::Value out(Json::objectValue);
    const IFxDescriptor* descriptor = fx->descriptor();
    const std::wstring product = descriptor ? descriptor->productId() : std::wstring();
    const std::string uuid = fx->uuid;

    if (product == L"ZemaAmp" || product == L"ZemaAmp2") {
        const auto* amp = dynamic_cast<const ZemaAmpDescriptorBase*>(descriptor);
        // If the cast fails, kind is -1: neither descriptor nor uniqueid is set here, and the
        // plain uuid is filled in at the end.
        const int kind = amp ? amp->kind() : -1;
        if (kind == 0) {
            out["descriptor"] = "ZemaAmpHead";
            out["uniqueid"] = uuid + "@@AmpHead";
        } else if (kind == 1) {
            out["descriptor"] = "ZemaAmpCab";
            out["uniqueid"] = uuid + "@@AmpCab";
        }
        out["ampId"] = fx->name(); // metadata "id" replaces it where the amp has metadata
        // The hook runs after the defaults are written, so it can replace them, and before the
        // common keys, which overwrite its values for active, selected and Parameters.
        if (FxPageDescribers::amp) FxPageDescribers::amp(*fx, kind, out);
    } else if (product == L"ZemaDistortion" || product == L"ZemaDelay" || product == L"ZemaModulation") {
        out["descriptor"] = ov::engine::toUtf8(product);
        const char* idKey = product == L"ZemaDistortion" ? "distortionId" : product == L"ZemaDelay" ? "delayId" : "modId";
        out[idKey] = fx->name();
        if (FxPageDescribers::pedal) FxPageDescribers::pedal(*fx, out);
    } else if (ZemaZa2Helper::isExpansionPackAmp(product)) {
        out["descriptor"] = "PackAmpHead";
        out["dspId"] = narrow(product);
        out["uniqueid"] = uuid + "@@AmpHead";
        // Pack amps and cabs use the uuid as ampId, whereas the designed amps above start from the
        // effect's name.
        out["ampId"] = uuid;
        OVLOG(4, "ampId id = %s", out["ampId"].toStyledString().c_str());
    } else if (ZemaZa2Helper::isExpansionCab(product)) {
        out["descriptor"] = "ZemaAmpCab";
        out["uniqueid"] = uuid + "@@AmpCab";
        out["ampId"] = uuid;
        OVLOG(4, "ampId id = %s", out["ampId"].toStyledString().c_str());
        // Parameter 0 holds the cab choice in thousandths: 0.017 gives index 17.
        const int cab = choiceIndexOf(fx->getParameter(0));
        const std::string id = narrow(product);
        // Stays empty for a cab id not listed below; such a cab gets no cabType and a picture
        // without a cab.
        std::string cabPicture;
        if (id == "zema.cab2") {
            cabPicture = ZemaAmp2Helper::GetCab2IconData(cab);
            out["cabType"] = "cab2";
        } else if (id == "zema.cab2celestion") {
            cabPicture = ZemaAmp2Helper::GetCab2CelestionIconData(cab);
            out["cabType"] = "cab2celestion";
        } else if (id == "ZA2.KorvexCab") {
            cabPicture = ZemaAmp2Helper::GetKorvexCabIconData(cab);
            out["cabType"] = "KorvexCab";
        } else if (id == "zema.cab") {
            cabPicture = ZemaAmpHelper::getCabIconData(cab);
            out["cabType"] = "cab";
        } else if (id == "zema.IRLoader") {
            cabPicture = irLoaderCabPicture();
            out["cabType"] = "IRLoader";
        }
        if (id == "zema.IRLoader") {
            StandaloneIRInfo info;
            // Without a lookup function or a record for this uuid, displayName is left out.
            if (context.irInfo && context.irInfo(uuid, info)) out["displayName"] = withoutExtension(info.wavFileName);
        } else if (FxPageDescribers::cabName) {
            out["displayName"] = FxPageDescribers::cabName(id, cab);
        }
        out["iconImage"] = composedCabPicture(cabPicture);
    } else {
        out["descriptor"] = fx->name();
        out["ModulePresetName"] = fx->getModulePresetName();
    }

    out["active"] = fx->IsActive();
    // Identity is tested first; a different object still counts as selected when the processors
    // compare equal.
    out["selected"] = context.selected != nullptr && (context.selected == fx || *fx == *context.selected);
    describeParameters(*fx, out);
    // Comes last so that the suffixed ids, or one set by a hook, are kept.
    if (!out.isMember("uniqueid")) out["uniqueid"] = uuid;
    return out;
}

// The flow is held as a bare pointer and is not owned, so it must outlive the delegate.
ConcreteSigpathGroupGrapherSerializeDelegate::ConcreteSigpathGroupGrapherSerializeDelegate(
    std::function<Json::Value(CFxMidiDeco*)> describe, const RuvoSoundFlowModel* flow)
    : m_describe(std::move(describe)), m_flow(flow) {}

Json::Value ConcreteSigpathGroupGrapherSerializeDelegate::Serialize(const AudioProcessor& p) const {
    // Read on each call, so a changed selection shows in the next description.
    const AudioProcessor* selected = m_flow ? m_flow->selected : nullptr;
    auto isSelected = [&] { return selected != nullptr && (selected == &p || p == *selected); };
    if (p.isSplitter()) {
        // If the cast fails despite the flag, control falls through to the later tests and may end
        // in a null value.
        if (const auto* s = dynamic_cast<const ov::Splitter*>(&p)) {
            Json::Value v = s->Serialize();
            v["selected"] = isSelected();
            return v;
        }
    }
    if (p.isMixer()) {
        if (const auto* m = dynamic_cast<const ov::Mixer*>(&p)) {
            Json::Value v = m->Serialize();
            v["selected"] = isSelected();
            return v;
        }
    }
    // The describe function takes a mutable effect, hence the const_cast; it also has to supply
    // "selected" itself, since the value computed above is used for splitters and mixers only.
    if (auto* deco = dynamic_cast<CFxMidiDeco*>(const_cast<AudioProcessor*>(&p)))
        return m_describe ? m_describe(deco) : Json::Value();
    return Json::Value();
}

} // namespace ov::sigpath
