/*
 * Runs a preset document through a list of block migrators and gives them JSON lookups for the
 * blocks under sigPath/blocks/items and for parameters by id. The migrators edit one shared
 * document in turn, so a later one sees what an earlier one wrote. The last two functions are
 * plain arithmetic on cab microphone values.
 */
#include "model/Amp2BlockMigrator.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace ZemaAmp2 {

// Children are destroyed from the back, the reverse of the order in which they were appended.
BlockMigratorNode::~BlockMigratorNode() {
    while (!m_children.empty()) m_children.pop_back();
}

void BlockMigratorNode::AppendMigrator(std::unique_ptr<BlockMigrator> m) {
    // A null migrator is dropped here, so Migrate can dereference its children without a test.
    if (m) m_children.push_back(std::move(m));
}

bool BlockMigratorNode::Migrate(const std::string& version, Json::Value& doc) const {
    bool changed = false;
    // The call stands left of || on purpose: with the operands swapped, the first change would
    // skip all later migrators.
    for (const auto& m : m_children) changed = m->Migrate(version, doc) || changed;
    return changed;
}

const Json::Value& BlockMigratorHelper::GetSigPathBlockItem(const Json::Value& doc) {
    // The fallback is static because the function returns a reference, which must outlive the
    // call.
    static const Json::Value none;
    const Json::Value* v = &doc;
    for (const char* key : {"sigPath", "blocks", "items"}) {
        const Json::Value* next = v->isObject() ? v->find(key, key + std::char_traits<char>::length(key)) : nullptr;
        v = next ? next : &none;
    }
    // A missing key has led to the null value by now, so an absent list throws just as a wrong
    // type does.
    if (!v->isArray()) throw std::logic_error("unexpect sigpath block items type");
    return *v;
}

Json::Value* BlockMigratorHelper::GetBlock(Json::Value& doc, const std::string& id) {
    // The cast is sound because doc itself is mutable and the shared null cannot get here: it is
    // no array and throws.
    auto& items = const_cast<Json::Value&>(GetSigPathBlockItem(doc));
    for (auto& item : items) {
        // Read-only access: an item that is no object makes the JSON library throw.
        const Json::Value& itemId = static_cast<const Json::Value&>(item)["id"];
        if (itemId.asString() == id) return &item;
    }
    return nullptr;
}

Json::Value BlockMigratorHelper::GetParamValueById(const Json::Value& params, int id) {
    if (!params.isArray() && !params.isObject()) return Json::Value();
    for (const auto& e : params) {
        if (!e.isObject() || !e.isMember("id")) continue;
        // An entry with the id but no value is passed over, so a later entry with the same id can
        // still answer.
        if (e["id"].asInt() == id && e.isMember("value")) return e["value"];
    }
    return Json::Value();
}

template <>
void BlockMigratorHelper::SetParamValueById<float>(Json::Value& params, int id, float value) {
    if (params.isArray() || params.isObject()) {
        for (auto& e : params) {
            if (!e.isObject() || !e.isMember("id")) continue;
            if (e["id"].asInt() == id && e.isMember("value")) {
                e["value"] = double(value);
                return;
            }
        }
    }
    // No entry could take the value, so a new one is added; a null params turns into an array on
    // append.
    Json::Value entry(Json::objectValue);
    entry["id"] = id;
    entry["value"] = double(value);
    params.append(entry);
}

// Only zero and values below the smallest normal float count as zero; 0.000001 does not, nor does
// NaN.
bool cabMicValueIsZero(float v) { return std::fabs(v) < FLT_MIN; }

CabMicPosition cabMicPositionOf(float p3, float p4) {
    CabMicPosition r;
    const float a = p3 - 0.5f, b = p4 - 0.5f;
    // Distance from the centre (0.5, 0.5), scaled by 4/3: p3 = 1 and p4 = 0.5 give 0.5 * 1.3333 =
    // 0.667.
    r.d = std::sqrt(a * a + b * b) * 1.3333334f;
    const float d = r.d;
    r.y = (((0.0399f * d + 0.4999f) + (-0.4668f * d * d)) + 1.344f * d * d * d) + (-0.7366f * d * d * d * d);
    // Beyond d = 0.75 the x curve stays at its value for 0.75, while y above uses the full
    // distance.
    const double m = d > 0.75f ? 0.75 : double(d);
    r.x = float((((0.5573 * m + 0.0475) + (-2.6388 * m * m)) + 5.8017 * m * m * m) + (-3.4166 * m * m * m * m));
    return r;
}

} // namespace ZemaAmp2
