/*
 * Connects a property-based block model to a live DSP core, so that reading or writing a "#n" or
 * "isActive" property reaches the sound itself. Writes pass through _innerSet, which updates the
 * core before the property map, and reads of those keys ask the core while one is attached. The
 * JSON code saves and restores core parameters, with special layouts for the two block types that
 * also carry binary data. The creation functions strip the index from a design id, build a
 * matching core and hand it to a new model; init must come before setCore, because init forgets
 * the core pointer.
 */
#include "model/BlockModel.h"

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "engine/ZemaBlock.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

bool isParamKey(const std::string& key) { return !key.empty() && key[0] == '#'; }
// Call only after isParamKey has accepted the key, since it skips the first character unseen.
// "#12" gives 12, and a key with no digits after the mark gives 0, because atoi reports no error.
int paramIndexOf(const std::string& key) { return std::atoi(key.c_str() + 1); }
std::string paramKey(int index) { return "#" + std::to_string(index); }

// The largest binary block we read back from a core (bytes); more is treated as corrupt.
constexpr int kMaxBinaryBytes = 64 * 1024 * 1024;

std::vector<float> floatsOf(const Json::Value& arr) {
    std::vector<float> v;
    v.reserve(arr.size());
    for (const auto& e : arr) {
        const double d = ov::json::number(e);
        // A non-finite sample becomes 0 instead of being dropped, so that later samples keep their
        // positions in the buffer.
        v.push_back(std::isfinite(d) ? float(d) : 0.0f);
    }
    return v;
}

bool equalsIgnoreCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is only defined for values that fit an unsigned char, so a negative char
               // has to be cast first.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool inTable(const std::list<std::string>& table, const std::string& id) {
    return std::any_of(table.begin(), table.end(), [&](const std::string& e) { return equalsIgnoreCase(e, id); });
}

// Removes `count` characters at the end, but only when they are an index (digits): an id
// without an index is a DSP id already.
void dropIndex(std::string& id, size_t count) {
    if (count == 0 || count > id.size()) return;
    const std::string tail = id.substr(id.size() - count);
    if (std::all_of(tail.begin(), tail.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        id.resize(id.size() - count);
}

} // namespace

// ---- model -------------------------------------------------------------------------------------

OVProperties BlockModel::defaults() const {
    return {{"isActive", __OVValue__(false)},
            {"selected", __OVValue__(std::string("false"))},
            {"id", __OVValue__(std::string())},
            {"name", __OVValue__(std::string("Untitled"))}};
}

BlockModel::~BlockModel() {
    // Uses the flag stored by setCore, not ownCore(): in a destructor a virtual call no longer
    // reaches a derived override, so a subclass that does not own its core would get the wrong
    // answer.
    if (ownsCore && core) delete core;
    core = nullptr;
}

std::string BlockModel::description() const { return getStr("id"); }

void BlockModel::init() {
    OVModel::init();
    // Clears the pointer without deleting anything, so init belongs before setCore, the order
    // create() follows.
    core = nullptr;
}

OVVariantPtr BlockModel::get(const std::string& key) const {
    if (isParamKey(key)) {
        const int i = paramIndexOf(key);
        // A "#n" key never falls back to the property map: with no core attached, each such read
        // is logged and gives null, as an index out of range does.
        if (!core || i < 0 || i >= core->paramCount()) {
            OVLOG(2, "accessing param index #%d out of bound", i);
            return nullptr;
        }
        return __OVValue__(core->paramValue(i));
    }
    if (key == "isActive") {
        // The stored flag counts only while there is no core; afterwards the core's own power
        // state is the answer, even if it was changed without going through this model.
        if (!core) return OVModel::get(key);
        return __OVValue__(core->isActive());
    }
    return OVModel::get(key);
}

void BlockModel::_innerSet(const std::string& key, OVVariantPtr oldValue, OVVariantPtr newValue) {
    if (core && newValue) {
        if (isParamKey(key)) {
            const float v = newValue->toFloat();
            // NaN is kept from the core, although the base class below still receives the value.
            if (!std::isnan(v)) core->setParam(paramIndexOf(key), v);
        } else if (key == "isActive") {
            const bool wanted = newValue->toBool();
            // isActive() reads the core here, so the core is switched only on a real change and
            // repeating the same value does not restart it.
            const bool current = isActive();
            if (wanted && !current) core->activate();
            else if (current && !wanted) core->deactivate();
        }
    }
    // Must stay last: both values are moved away here, and the code above still needs newValue.
    OVModel::_innerSet(key, std::move(oldValue), std::move(newValue));
}

void BlockModel::setCore(ov::zema::IBlock* c) {
    // Ownership is recorded before the old core is dealt with, so the current answer of ownCore()
    // decides whether that core is deleted. Passing the core already held keeps it alive; passing
    // null releases an owned one.
    ownsCore = ownCore();
    if (core && ownsCore && core != c) delete core;
    core = c;
}

bool BlockModel::isActive() const {
    OVVariantPtr v = get("isActive");
    return v && v->toBool();
}

void BlockModel::activate() { set("isActive", __OVValue__(true)); }
void BlockModel::deactivate() { set("isActive", __OVValue__(false)); }

bool BlockModel::isSelected() const {
    OVVariantPtr v = get("selected");
    // The selection is kept as text, so only the string "true" counts; a boolean true in the
    // property reads as not selected.
    return v && v->kind() == OVVariant::Kind::String && v->toString() == "true";
}

void BlockModel::setParamValueTo(float value, int index) { set(paramKey(index), __OVValue__(value)); }

float BlockModel::paramValueForIndex(int index) const {
    OVVariantPtr v = get(paramKey(index));
    return v ? v->toFloat() : 0.0f;
}

void BlockModel::deserializeJson(const Json::Value& json) {
    using ov::json::member;
    const Json::Value& params = member(json, "params");
    const Json::Value& idValue = member(json, "id");
    // The layout is chosen by the id in the JSON, not by the model's own id property, which is
    // read only at the end.
    const std::string id = idValue.isString() ? idValue.asString() : std::string();
    auto entries = [&]() {
        // These pointers refer into the caller's JSON, so they are valid only during this call.
        // Entries that are not objects are left out, and a params value that is not an array gives
        // an empty list.
        std::vector<const Json::Value*> out;
        if (params.isArray())
            for (const auto& e : params)
                if (e.isObject()) out.push_back(&e);
        return out;
    }();
    auto entryId = [](const Json::Value& e) { return ov::json::integer(member(e, "id")); };
    auto entryValue = [](const Json::Value& e) {
        const double d = ov::json::number(member(e, "value"));
        return std::isfinite(d) ? float(d) : 0.0f;
    };
    auto setBinary = [&](const Json::Value& arr) {
        std::vector<float> buf = floatsOf(arr);
        // The size is passed in bytes, 4 per float. An empty array is not sent, so it leaves the
        // core's present data alone; the result tells whether there were samples, not whether a
        // core took them.
        if (core && !buf.empty()) core->setBinaryData(0, buf.data(), int(4 * buf.size()), 0);
        return !buf.empty();
    };

    if (id == "zema.toneMatching") {
        // In this layout id 0 holds the binary data, so the value of parameter 0 is stored under
        // id 100 instead. For three parameters the saved ids are 0 (binary), 100, 1 and 2.
        float saved = 0.0f;
        for (const Json::Value* e : entries) {
            const int pid = entryId(*e);
            if (pid == 0) {
                const Json::Value& v = member(*e, "value");
                if (v.isArray()) setBinary(v);
            } else if (pid == 100) {
                saved = entryValue(*e);
            } else if (pid >= 101 && pid <= 104) {
                // Ids 101 to 104 are passed over, so they never reach the core as parameter
                // indexes.
                continue;
            } else {
                setParamValueTo(entryValue(*e), pid);
            }
        }
        // Parameter 0 is written after the loop, so it follows the binary data and the other
        // parameters wherever id 100 stood in the list. Without an entry 100 it becomes 0.
        setParamValueTo(saved, 0);
    } else if (id == "zema.IRLoader") {
        const Json::Value& rateValue = member(json, "wavSampleRate");
        // A missing or non-numeric rate is stored as -1, which can be told from a real rate.
        const float rate = rateValue.isNumeric() ? float(rateValue.asDouble()) : -1.0f;
        const Json::Value& file = member(json, "wavFileName");
        set("wavFileName", __OVValue__(file.isString() ? file.asString() : std::string()));
        set("wavSampleRate", __OVValue__(rate));
        // The depth is raised to at least 0 before the unsigned conversion; otherwise -1 would
        // turn into 4294967295.
        const Json::Value& depth = member(json, "wavBitDepth");
        set("wavBitDepth", __OVValue__(uint32_t(std::max(0, ov::json::integer(depth)))));
        int u = -1;
        // The entry with the highest id carries the impulse data, and the rest are plain
        // parameters. With ids 0 to 9, entry 9 is the binary one and 0 to 8 go to the core. No
        // entries leave u at -1 and the block below is skipped.
        for (const Json::Value* e : entries) u = std::max(u, entryId(*e));
        if (u >= 0) {
            // Looks up by position, not by id, which relies on serializeToJson writing each entry
            // at the position equal to its id.
            const Json::Value& at = ov::json::element(params, Json::ArrayIndex(u));
            const Json::Value& v = member(at, "value");
            if (v.isArray() && setBinary(v)) OVLOG(4, "success to set impulse value to DSP");
            for (const Json::Value* e : entries)
                if (entryId(*e) != u) setParamValueTo(entryValue(*e), entryId(*e));
        }
        // Has to follow the loop above, because the test reads parameter 8 after its saved value
        // has been applied; a negative reading is replaced by the file's sample rate.
        if (core && (core->paramCount() == 8 || core->paramValue(8) < 0.0f)) setParamValueTo(rate, 8);
    } else {
        for (const Json::Value* e : entries) setParamValueTo(entryValue(*e), entryId(*e));
    }
    // Read last, so parameters and binary data have been handed over before the power state is
    // restored.
    deserializePropertiesFromJson({"isActive", "selected", "id", "name"}, json);
}

Json::Value BlockModel::serializeToJson() const {
    Json::Value out = serializeJsonProperties({"isActive", "selected", "id", "name"});
    const std::string id = out.isMember("id") && out["id"].isString() ? out["id"].asString() : std::string();
    // Without a core no parameters are written, but the two binary layouts still get their binary
    // entry with an empty array, which the reader ignores.
    const int count = core ? core->paramCount() : 0;
    auto binary = [&]() {
        Json::Value arr(Json::arrayValue);
        if (!core) return arr;
        const int n = core->getBinaryDataSize(0, 0);
        // A size below one float or above the limit gives an empty array, and the check comes
        // before the buffer is allocated.
        if (n < 4 || n > kMaxBinaryBytes) return arr;
        // Only whole floats are read: a size of 10 bytes gives 2 floats and asks the core for 8
        // bytes.
        std::vector<float> buf(size_t(n / 4), 0.0f);
        core->getBinaryData(0, buf.data(), 4 * (n / 4), 0);
        for (float f : buf) arr.append(std::isnan(f) ? 0.0 : double(f));
        return arr;
    };
    auto entry = [](int pid, Json::Value value) {
        Json::Value e(Json::objectValue);
        e["id"] = pid;
        e["value"] = std::move(value);
        return e;
    };
    Json::Value params(Json::arrayValue);
    if (id == "zema.toneMatching") {
        params.append(entry(0, binary()));
        // Parameter 0 moves to id 100 because id 0 is taken by the binary entry; deserializeJson
        // undoes this.
        for (int i = 0; i < count; ++i) params.append(entry(i == 0 ? 100 : i, double(core->paramValue(i))));
    } else if (id == "zema.IRLoader") {
        out["wavFileName"] = getStr("wavFileName");
        out["wavBitDepth"] = Json::UInt(getUInt32("wavBitDepth"));
        out["wavSampleRate"] = double(getFloat("wavSampleRate"));
        for (int i = 0; i < count; ++i) params.append(entry(i, double(core->paramValue(i))));
        // The binary entry takes the id just past the last parameter, so it is both the highest id
        // and at the matching position. The reader depends on both, so nothing may be appended
        // after it or inserted before it.
        params.append(entry(count, binary()));
    } else {
        for (int i = 0; i < count; ++i) params.append(entry(i, double(core->paramValue(i))));
    }
    out["params"] = params;
    return out;
}

// ---- ids and creation --------------------------------------------------------------------------

float BlockModel::_initSampleRate = 44100.0f;
std::function<ov::zema::IBlock*(const std::string&, BlockModel::CoreKind, const ov::audioprocessor::SystemParam&)>
    BlockModel::coreFactory;

// Maps design ids to the registry ids used for pedal cores. The lookup is case-sensitive and wants
// an id without an index; createBlockWithId does not use this table.
const std::map<std::string, std::string> BlockModel::blockMappingTable = {
    {"zema.bdeq", "ZD.EQ"},
    {"zema.filter", "ZD.Filter"},
    {"zema.predistortion", "ZD.PreDist"},
    {"zema.postdistortion", "ZD.PostDist"},
    {"zema.standardDelay", "ZemaDelay.StandardDelay"},
    {"zema.slapbackDelay", "ZemaDelay.SlapbackDelay"},
    {"zema.pingpongDelay", "ZemaDelay.PingPongDelay"},
    {"zema.reverseDelay", "ZemaDelay.ReverseDelay"},
    {"zema.tapeDelay", "ZemaDelay.TapeDelay"},
    {"zema.toneStage", "ZemaDelay.ToneStage"},
    {"zema.chorusMod", "ZemaMod1.Chorus"},
    {"zema.vibratoMod", "ZemaMod1.Vibrato"},
    {"zema.flangerMod", "ZemaMod1.Flanger"},
    {"zema.phaserMod", "ZemaMod1.Phaser"},
    {"zema.rotaryMod", "ZemaMod1.Rotary"},
    {"zema.tremoloMod", "ZemaMod2.Tremolo"},
    {"zema.panMod", "ZemaMod2.Pan"},
    {"zema.ringMod", "ZemaMod2.RingMod"},
    {"zema.autoswellMod", "ZemaMod2.AutoSwell"},
    {"zema.power", "ZD.Power"},
    {"zema.sideChainPower", "ZemaPedal.Power"},
    {"zema.sideChainMixer", "ZemaPedal.SideChainMixer"},
    {"zema.eq", "ZD.GEQ"},
};
// Besides answering isDelayStagePresetID, this list decides which pedal blocks are built as a
// DelayStage core, so a new delay of that kind needs an entry here and in the mapping table.
const std::list<std::string> BlockModel::delay1BlockTable = {"zema.standardDelay", "zema.slapbackDelay",
                                                             "zema.pingpongDelay", "zema.reverseDelay",
                                                             "zema.tapeDelay"};
const std::list<std::string> BlockModel::mod1BlockTable = {"zema.chorusMod", "zema.vibratoMod", "zema.flangerMod",
                                                           "zema.phaserMod", "zema.rotaryMod"};
const std::list<std::string> BlockModel::mod2BlockTable = {"zema.tremoloMod", "zema.panMod", "zema.ringMod",
                                                           "zema.autoswellMod"};
const std::list<std::string> BlockModel::pedalPowerModuleBlockTable = {"zema.power", "zema.sideChainPower"};
const std::list<std::string> BlockModel::CabIrCelestionBlockTable = {"zema.cab", "zema.cab2", "zema.IRLoader",
                                                                     "zema.cab2celestion", "ZA2.KorvexCab"};
const std::string BlockModel::sideChainMixerName = "zema.sideChainMixer";
const std::string BlockModel::delay2Name = "zema.toneStage";
const std::map<BlockModel::BlockNameEnum, std::string> BlockModel::BLOCK_NAME_TABLE = {
    {kEq, "zema.eq"},
    {kPeaveyEq, "zema.peaveyeq"},
    {kPreamp, "zema.preamp"},
    {kGlassyPreamp, "zema.glassypreamp"},
    {kBluesPreamp, "zema.bluespreamp"},
    {kCrunchPreamp, "zema.crunchpreamp"},
    {kMetalPreamp, "zema.metalpreamp"},
    {kBassPreamp, "zema.basspreamp"},
    {kToneStack, "zema.tonestack"},
    {kPowerAmp, "zema.poweramp"},
    {kGlassyPowerAmp, "zema.glassypoweramp"},
    {kBluesPowerAmp, "zema.bluespoweramp"},
    {kCrunchPowerAmp, "zema.crunchpoweramp"},
    {kMetalPowerAmp, "zema.metalpoweramp"},
    {kBassPowerAmp, "zema.basspoweramp"},
    {kTransformer, "zema.transformer"},
    {kCab, "zema.cab"},
    {kCab2, "zema.cab2"},
    {kIRLoader, "zema.IRLoader"},
    {kCab2Celestion, "zema.cab2celestion"},
    {kToneMatching, "zema.toneMatching"},
    {kKorvexCab, "ZA2.KorvexCab"},
};

// These tests ignore case but compare the whole id, so an id that still has its index does not
// match.
bool BlockModel::isDelayStagePresetID(std::string id) { return inTable(delay1BlockTable, id); }
bool BlockModel::isMod1StagePresetID(std::string id) { return inTable(mod1BlockTable, id); }
bool BlockModel::isMod2StagePresetID(std::string id) { return inTable(mod2BlockTable, id); }
bool BlockModel::isPedalPowerModuleID(std::string id) { return inTable(pedalPowerModuleBlockTable, id); }
bool BlockModel::isCabIrCelestionPresetID(std::string id) { return inTable(CabIrCelestionBlockTable, id); }

// Only ids whose part after the first dot contains "bdeq", "eq" or "filter" can lose an index;
// others come back unchanged. "zema.bdeq2" becomes "zema.bdeq" and "zema.filter12" becomes
// "zema.filter".
std::string BlockModel::normalisedId(const std::string& original, bool pedal) {
    std::string id = original;
    const auto dot = original.find('.');
    const std::string suffix = dot == std::string::npos ? std::string() : original.substr(dot + 1);
    // Tested before "eq", which "bdeq" also contains. A plain "bdeq" goes on to the next branch,
    // where its tail is letters and dropIndex leaves it whole.
    if (suffix.find("bdeq") != std::string::npos && suffix.size() != 4) {
        dropIndex(id, suffix.size() - std::min<size_t>(suffix.size(), 4));
    } else if (suffix.find("eq") != std::string::npos && suffix.size() != 2) {
        // The pedal form takes everything after two characters as the index; the other form looks
        // at the last character only, so the longer "zema.peaveyeq2" becomes "zema.peaveyeq".
        dropIndex(id, pedal ? suffix.size() - std::min<size_t>(suffix.size(), 2) : 1);
    }
    if (suffix.find("filter") != std::string::npos && suffix.size() > 6) dropIndex(id, suffix.size() - 6);
    return id;
}

namespace {

ov::audioprocessor::SystemParam blockParams() {
    ov::audioprocessor::SystemParam p;
    const float r = BlockModel::_initSampleRate;
    // The range check keeps the conversion to int defined: NaN, infinity, zero, negative rates and
    // rates from ten million up all give 44100. A fraction is cut off, so 48000.5 gives 48000.
    p.sampleRate = (std::isfinite(r) && r > 0.0f && r < 1.0e7f) ? int(std::trunc(r)) : 44100;
    return p;
}

template <class Make>
BlockModel* create(const std::string& id, bool pedal, Make make) {
    auto* model = new BlockModel();
    model->init();
    // The model keeps the full id with its index, while the core is built from the normalised one,
    // so saving writes back the id of the design.
    model->set("id", __OVValue__(id));
    const std::string n = BlockModel::normalisedId(id, pedal);
    // defaults() does not list these three properties, yet serializeToJson reads them for this
    // block, so they are given values here.
    if (n == "zema.IRLoader") {
        model->set("wavFileName", __OVValue__(std::string()));
        model->set("wavSampleRate", __OVValue__(0.0f));
        model->set("wavBitDepth", __OVValue__(uint32_t(0)));
    }
    const auto params = blockParams();
    try {
        model->setCore(make(n, params));
    } catch (const std::invalid_argument& e) {
        OVLOG(2, "*** invalid argument of block: %s", e.what());
        // The core was never attached when make throws, so deleting the model frees only the
        // model.
        delete model;
        return nullptr;
    }
    return model;
}

} // namespace

namespace {

ov::zema::IBlock* makeCore(const std::string& dsp, BlockModel::CoreKind kind, const ov::audioprocessor::SystemParam& p) {
    // An installed factory replaces all three kinds of core and receives the id in the same form
    // as the built-in classes.
    if (BlockModel::coreFactory) return BlockModel::coreFactory(dsp, kind, p);
    switch (kind) {
    case BlockModel::CoreKind::DelayStage: return new ov::zema::DelayStageImpl(dsp, &p);
    case BlockModel::CoreKind::ToneStage: return new ov::zema::ToneStageImpl(dsp, &p);
    case BlockModel::CoreKind::Plain: break;
    }
    return new ov::zema::BlockImpl(dsp, &p);
}

} // namespace

std::string BlockModel::pedalRegistryId(const std::string& n) {
    auto it = blockMappingTable.find(n);
    // An id without a mapping is passed on as it is, and the core's constructor or factory then
    // decides whether it is known.
    return it == blockMappingTable.end() ? n : it->second;
}

BlockModel* BlockModel::createBlockWithId(std::string id) {
    return create(id, false, [](const std::string& n, const ov::audioprocessor::SystemParam& p) {
        return makeCore(n, CoreKind::Plain, p);
    });
}

BlockModel* BlockModel::createDistortionBlockWithId(std::string id) {
    return create(id, true, [](const std::string& n, const ov::audioprocessor::SystemParam& p) {
        const std::string dsp = pedalRegistryId(n);
        // The kind is tested on the design id n, since the tables hold design ids; dsp is already
        // the registry name. "zema.tapeDelay" is built as a DelayStage with "ZemaDelay.TapeDelay".
        if (isDelayStagePresetID(n)) return makeCore(dsp, CoreKind::DelayStage, p);
        if (equalsIgnoreCase(n, delay2Name)) return makeCore(dsp, CoreKind::ToneStage, p);
        return makeCore(dsp, CoreKind::Plain, p);
    });
}
