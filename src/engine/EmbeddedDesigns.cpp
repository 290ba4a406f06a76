// Designed amps and pedals travel inside a preset ("embedded") and are put back into the
// effects a load creates.
#include "engine/SigPathPresetHelper.h"

#include "app/AmpHelpers.h"
#include "app/JsonSafe.h"
#include "app/PedalHelper.h"
#include "app/ProductHelper.h"
#include "app/TextUtils.h"
#include "engine/CFxMidiDeco.h"
#include "engine/FxDescriptor.h"
#include "engine/PresetDesigns.h"
#include "engine/PresetJsonRead.h"

#include <juce_core/juce_core.h>

using ov::presetjson::member;

namespace ov {

namespace {

// Empty when the effect has no descriptor; pedalKind then finds no row and the product comparisons
// in this file fail.
std::string productOf(const CFx& fx) {
    const IFxDescriptor* d = fx.descriptor();
    return d ? ov::engine::toUtf8(d->productId()) : std::string();
}

std::string descriptorName(const CFx& fx) {
    const IFxDescriptor* d = fx.descriptor();
    return d ? ov::engine::toUtf8(d->name()) : std::string();
}

// Null becomes empty text, so in the finders below a field missing on both sides counts as equal.
std::string textOf(const Json::Value& v) { return v.isNull() ? std::string() : v.asString(); }

// The "meta.json" of a design folder; null when it is missing or does not parse.
Json::Value metaOfFolder(std::string folder) {
    if (folder.empty()) return Json::Value();
    ProductHelper::appendBackslashToPath(folder);
    Json::Value meta;
    if (!ov::json::parseQuiet(ProductHelper::dataWithContentsOfFile(folder + "meta.json"), meta)) return Json::Value();
    return meta;
}

// Ties a pedal product to the JSON keys of its id and model and to the type name written into a
// preset.
struct PedalKind {
    const char* product;
    PedalFxSavedParam keys;
    const char* embeddedType;
};

// The strings are part of the saved preset format. Writing and finding share this table, so a
// changed key would leave designs in existing presets unfound.
const PedalKind kPedalKinds[3] = {
    {"ZemaDistortion", {"distortionId", "distortionData"}, "ZemaPedal_Distortion"},
    {"ZemaDelay", {"delayId", "delayData"}, "ZemaPedal_Delay"},
    {"ZemaModulation", {"modId", "modData"}, "ZemaPedal_Modulaton"},
};

// The result points into the static table and needs no release; null means the product is not a
// designed pedal.
const PedalKind* pedalKind(const std::string& product) {
    for (const auto& k : kPedalKinds)
        if (product == k.product) return &k;
    return nullptr;
}

// Renders an icon into "data:image/png;base64," text.
template <class Render, class Encode>
std::string renderIcon(Render&& render, Encode&& encode) {
    // 2048 is only the initial capacity, as the stream grows with the icon. The bytes are encoded
    // before the stream goes out of scope.
    juce::MemoryOutputStream out(2048);
    render(static_cast<juce::OutputStream&>(out));
    return "data:image/png;base64," + encode(static_cast<const unsigned char*>(out.getData()), unsigned(out.getDataSize()));
}

} // namespace

// ---------------------------------------------------------------- finding

Json::Value ConcreteSigPathPresetHelper::findEmbeddedAmpData(const Json::Value& entry, const Json::Value& embedded) const {
    // Both ids have to match: two copies of the same amp share the ampId and are told apart by
    // "id", which is written from the effect's uuid. A null result means no design travels with
    // the entry.
    const std::string ampId = textOf(member(entry, "ampId"));
    const std::string id = textOf(member(entry, "id"));
    Json::Value found;
    presetjson::allElements(embedded, [&](const Json::Value& e) {
        if (textOf(member(e, "ampId")) == ampId && textOf(member(e, "id")) == id) {
            found = e;
            return false;
        }
        return true;
    });
    return found;
}

// The product decides which key holds the pedal id; for "ZemaDelay" it is "delayId". For an
// unknown product keyed gives empty text on both sides, so "id" alone decides.
Json::Value ConcreteSigPathPresetHelper::findEmbeddedPedalData(const Json::Value& entry, const Json::Value& embedded) const {
    const std::string dspId = presetjson::dspIdOf(entry);
    const PedalKind* kind = pedalKind(dspId);
    auto keyed = [&](const Json::Value& v) { return kind ? textOf(member(v, kind->keys.idKey.c_str())) : std::string(); };
    const std::string pedalId = keyed(entry);
    const std::string id = textOf(member(entry, "id"));
    Json::Value found;
    presetjson::allElements(embedded, [&](const Json::Value& e) {
        if (keyed(e) == pedalId && textOf(member(e, "id")) == id) {
            found = e;
            return false;
        }
        return true;
    });
    return found;
}

// ---------------------------------------------------------------- restoring

bool ConcreteSigPathPresetHelper::restoreAmpDesign(CFxMidiDeco& deco, const Json::Value& entry, const Json::Value& embedded) const {
    auto* amp = dynamic_cast<EmbeddableAmp*>(deco.wrapped().get());
    // An effect that takes no amp design has nothing to restore, which counts as success.
    if (!amp) return true;
    const Json::Value design = findEmbeddedAmpData(entry, embedded);
    // Nothing travels with this entry (a cabinet, or an amp saved without its design): the amp
    // keeps what it loaded from its folder, its id included.
    if (design.isNull()) return true;
    const Json::Value meta = member(design, "metaData");
    // A copy, because the migration below edits it. The migration has to run before the model
    // reads the data and needs the version from the metadata, so it is skipped when there is none.
    Json::Value ampData = member(design, "ampData");
    if (!ampData.isNull()) {
        if (!meta.isNull()) amp->migrateAmpEQLevelValue(ampData, textOf(member(meta, "version")));
        amp->deserializeAmpModel(ampData);
    }
    const Json::Value& panel = member(design, "panelData");
    if (!panel.isNull()) amp->deserializePanel(panel);
    if (!meta.isNull()) amp->setMetaData(meta);
    const std::string ampId = textOf(member(meta, "id"));
    amp->setAmpId(ampId);
    std::string icon = amp->iconOfAmpWithId(ampId);
    if (icon.empty()) {
        // The fallback icon is drawn from the current panel and name, so the panel and metadata
        // must be restored before this point.
        Json::Value panelJson = amp->serializePanel();
        std::string name = amp->ampName();
        const bool second = productOf(deco) == "ZemaAmp2";
        icon = renderIcon(
            [&](juce::OutputStream& out) {
                if (second) ZemaAmp2Helper::createAmpIconStreamFromTemplateJsonOLD(panelJson, name, out);
                else ZemaAmpHelper::createAmpIconStreamFromTemplateJson(panelJson, name, out);
            },
            [](const unsigned char* b, unsigned n) { return base64_encode(b, n); });
    }
    amp->setIconImage(icon);
    return true;
}

bool ApplyPedalFx(CFxMidiDeco& deco, const Json::Value&, const PedalFxSavedParam& keys, const std::string& kindName,
                  Json::Value& design) {
    // Unlike an amp, a pedal without model data is a failure: the method returns false before the
    // effect is touched.
    const Json::Value& data = member(design, keys.dataKey.c_str());
    if (data.isNull()) {
        OV_ENGINE_LOG(1, "ApplyPedalFx error, pedalFxData not exist");
        return false;
    }
    auto* pedal = dynamic_cast<EmbeddablePedal*>(deco.wrapped().get());
    if (!pedal) {
        OV_ENGINE_LOG(2, "ApplyPedalFx error, the effect of %s takes no design", deco.name().c_str());
        return false;
    }
    // Works on a copy, so the adjustments for old presets do not change the caller's design. They
    // are made item by item before deserializePedalModel reads the model.
    Json::Value model = data;
    if (model.isObject()) {
        Json::Value& sig = model["sigPath"];
        if (sig.isObject()) {
            Json::Value& blocks = sig["blocks"];
            if (blocks.isObject()) {
                Json::Value& items = blocks["items"];
                if (items.isArray())
                    for (Json::ArrayIndex i = 0; i < items.size(); ++i) pedal->letCompatibleWithOldPreset(items[i]);
            }
        }
    }
    pedal->deserializePedalModel(model);
    const Json::Value& panel = member(design, "panelData");
    if (!panel.isNull()) pedal->deserializePanel(panel);
    const Json::Value& meta = member(design, "metaData");
    if (!meta.isNull()) {
        pedal->setMetaDataCache(meta);
        pedal->setAmpName(textOf(member(meta, "displayName")));
    }
    // Same numbering as the pedal descriptors: 0 distortion, 1 delay, 2 modulation. Any other name
    // gives -1.
    const int kind = kindName == "Dist" ? 0 : kindName == "Delay" ? 1 : kindName == "Mod" ? 2 : -1;
    const std::string metaId = textOf(member(meta, "id"));
    std::string icon = pedal->iconOfPresetWithId(metaId, kind);
    pedal->setAmpId(metaId);
    if (icon.empty()) {
        // The lambda captures these locals by reference; that holds because renderIcon calls it
        // before returning.
        Json::Value panelJson = pedal->serializePanel();
        std::string name = pedal->ampName();
        std::string variant = kindName;
        icon = renderIcon(
            [&](juce::OutputStream& out) { ZemaDistortionHelper::createAmpIconStreamFromTemplateJson(panelJson, name, out, variant); },
            [](const unsigned char* b, unsigned n) {
                // The explicit length matters: PNG data contains zero bytes, and a string built
                // from the pointer alone would end at the first one.
                return crypto::Encryptor::Base64Encode(std::string(reinterpret_cast<const char*>(b), n));
            });
    }
    pedal->setIconImage(icon);
    return true;
}

// ---------------------------------------------------------------- writing

Json::Value SerializePedalFx(CFxMidiDeco& deco, const PedalFxSavedParam& keys) {
    // The id comes from the design's metadata when there is any, otherwise from the descriptor
    // name. SerializeEmbeddedPedal follows the same rule, so that findEmbeddedPedalData can match
    // the entry with its design.
    Json::Value v;
    v["dspId"] = productOf(deco);
    v[keys.idKey] = descriptorName(deco);
    if (auto* pedal = dynamic_cast<EmbeddablePedal*>(deco.wrapped().get())) {
        const Json::Value meta = pedal->getMetaData();
        if (!meta.isNull()) v[keys.idKey] = textOf(member(meta, "id"));
    }
    return v;
}

// Appends one design to embedded, or leaves it unchanged when the effect is not a designed pedal.
// Only a failed cast to CFxMidiDeco is logged.
void ConcreteSigPathPresetHelper::SerializeEmbeddedPedal(Json::Value& embedded, const CFx* fx) const {
    auto* deco = fx ? dynamic_cast<const CFxMidiDeco*>(fx) : nullptr;
    if (!deco) {
        OV_ENGINE_LOG(2, "ConcreteSigPathPresetHelper::SerializeProductFX error, dynamic_cast to CFxMidiDeco failed");
        return;
    }
    const PedalKind* kind = pedalKind(productOf(*deco));
    auto* pedal = dynamic_cast<EmbeddablePedal*>(deco->wrapped().get());
    if (!kind || !pedal) return;
    Json::Value d;
    // Together with the pedal id this is what the finder compares, so two pedals of the same
    // design keep separate entries.
    d["id"] = deco->uuid;
    const Json::Value meta = pedal->getMetaData();
    d[kind->keys.idKey] = meta.isNull() ? descriptorName(*deco) : textOf(member(meta, "id"));
    d[kind->keys.dataKey] = pedal->serializePedalModel();
    d["panelData"] = pedal->serializePanel();
    d["metaData"] = meta.isNull() ? metaOfFolder(ZemaDistortionHelper::folderOfPreset(descriptorName(*deco), 0)) : meta;
    const std::string background = pedal->backgroundImgUrl();
    if (!background.empty()) d["backgroundURL"] = background;
    d["EmbeddedType"] = kind->embeddedType;
    embedded.append(d);
}

// A null result means there is nothing to embed; the caller has to expect it for cabinets and for
// effects that are not designed amps.
Json::Value ConcreteSigPathPresetHelper::SerializeEmbeddedAmp(const CFx* fx) const {
    auto* deco = fx ? dynamic_cast<const CFxMidiDeco*>(fx) : nullptr;
    if (!deco) {
        OV_ENGINE_LOG(2, "ConcreteSigPathPresetHelper::SerializeProductFX error, dynamic_cast to CFxMidiDeco failed");
        return Json::Value();
    }
    auto* amp = dynamic_cast<EmbeddableAmp*>(deco->wrapped().get());
    if (!amp || amp->ampPart() != 0) return Json::Value(); // cabinets are never embedded
    const std::string product = productOf(*deco);
    Json::Value a(Json::objectValue);
    a["EmbeddedType"] = product;
    a["ampData"] = amp->serializeAmpModel();
    a["panelData"] = amp->serializePanel();
    const Json::Value meta = amp->getMetaData();
    Json::Value written = meta.isNull() ? metaOfFolder(ZemaAmpHelper::folderOfZemaAmp(descriptorName(*deco))) : meta;
    // The folder's meta.json may be missing, and the version below needs an object to go into.
    if (!written.isObject()) written = Json::Value(Json::objectValue);
    // Replaces any version the metadata held: "2.0" for "ZemaAmp2", "1.6" otherwise.
    // restoreAmpDesign later passes this text to the EQ level migration.
    written["version"] = product == "ZemaAmp2" ? "2.0" : "1.6";
    a["metaData"] = written;
    // Taken from the effect's own metadata only, not from the folder's file. Without it the field
    // is null, which findEmbeddedAmpData reads as empty text.
    a["ampId"] = meta.isObject() && meta.isMember("id") ? meta["id"] : Json::Value();
    a["id"] = deco->uuid;
    const std::string background = amp->backgroundUrl();
    if (!background.empty()) a["backgroundURL"] = background;
    return a;
}

} // namespace ov
