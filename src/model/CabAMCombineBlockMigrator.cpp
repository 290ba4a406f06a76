/*
 * Replaces a "zema.CabAMCombine" block with either an impulse response loader or a
 * second-generation cabinet, and adds a tone matching block at the end of the chain. The helper
 * works on copies and returns a whole new document, or null when there is nothing to convert.
 * Migrate assigns the document only from a non-null result, so a document without the combined
 * block stays as it was.
 */
#include "model/Amp2BlockMigrator.h"

namespace ZemaAmp2 {

namespace {

// The same rule as the helper's, kept beside the rewrite that depends on it.
Json::Value GetParamValueById(const Json::Value& params, int id) {
    // A missing parameter comes back as null, which the callers' asFloat and asInt turn into 0.
    if (!params.isArray() && !params.isObject()) return Json::Value();
    for (const auto& e : params) {
        if (!e.isObject() || !e.isMember("id")) continue;
        if (e["id"].asInt() == id && e.isMember("value")) return e["value"];
    }
    return Json::Value();
}

Json::Value param(int id, Json::Value value) {
    Json::Value e(Json::objectValue);
    e["id"] = id;
    e["value"] = std::move(value);
    return e;
}

// Widening keeps the float's rounding, so 0.4f is stored as about 0.400000006.
Json::Value f(float v) { return double(v); }

// Splits the combined cabinet-and-tone-matching block into its two blocks.
struct CabAMCombineMigrationHelper {
    // Only the id and the parameters come from the caller; the new block is active and named
    // "Untitled" whatever the combined block held.
    Json::Value CreateDefaulfBlockItem(const std::string& id, const Json::Value& params) const {
        Json::Value item(Json::objectValue);
        item["id"] = id;
        item["isActive"] = true;
        item["name"] = "Untitled";
        item["params"] = params;
        return item;
    }

    Json::Value operator()(const Json::Value& doc) const {
        Json::Value items = doc["sigPath"]["blocks"]["items"];
        Json::Value old;
        bool found = false;
        for (const auto& item : items) {
            if (item["id"].asString() == "zema.CabAMCombine") {
                old = item;
                found = true;
                break;
            }
        }
        if (!found) return Json::Value();

        const Json::Value& P = old["params"];
        auto p = [&](int n) { return GetParamValueById(P, n).asFloat(); };
        // Parameter 11 chooses the form. When it is absent it reads as 0, which selects the
        // cabinet.
        const bool irForm = GetParamValueById(P, 11).asInt() != 0;

        Json::Value params(Json::arrayValue);
        Json::Value a;
        if (irForm) {
            // Old parameters 12 to 18 become 0 to 6, so old 14 ends up as 2.
            for (int i = 0; i < 7; ++i) params.append(param(i, f(p(12 + i))));
            params.append(param(7, f(1.0f)));
            params.append(param(8, f(-1.0f)));
            a = CreateDefaulfBlockItem("zema.IRLoader", params);
        } else {
            const CabMicPosition pos = cabMicPositionOf(p(3), p(4));
            // The position in this table is the new parameter id: pos.y lands on 7, pos.x on 9,
            // and old 6 to 10 on 16 to 20. Inserting or removing a value shifts every later id.
            const float values[22] = {p(0), 0.0f, p(2) * 0.5f + 0.5f, 0.0f,
                                      cabMicValueIsZero(p(1)) ? 0.001f : 0.004f,
                                      0.75f, 0.0f, pos.y, 0.5f, pos.x, 0.0f, 0.75f, 1.0f, 0.8f, 0.5f, 0.1f,
                                      p(6), p(7), p(8), p(9), p(10), -1.0f};
            for (int i = 0; i < 22; ++i) params.append(param(i, f(values[i])));
            a = CreateDefaulfBlockItem("zema.cab2", params);
        }

        Json::Value v = GetParamValueById(P, 100);
        Json::Value t;
        // Without matching data in parameter 100, t stays null and the tone matching block is
        // still added, but with null parameters.
        if (!(v.isNull() || ((v.isArray() || v.isObject()) && v.empty()))) {
            t = Json::Value(Json::arrayValue);
            t.append(param(0, v));
            const int src[8] = {1, 2, 3, irForm ? 6 : 4, irForm ? 7 : 5, irForm ? 8 : 6, irForm ? 9 : 7, irForm ? 10 : 8};
            for (int i = 0; i < 8; ++i) t.append(param(i + 1, f(p(src[i]))));
            t.append(param(9, -1));
            t.append(param(100, f(0.4f)));
        }
        Json::Value tm = CreateDefaulfBlockItem("zema.toneMatching", t);
        if (a.empty() || tm.empty()) return Json::Value();

        // The new block takes the combined block's place, so its order among the other blocks is
        // kept.
        for (auto& item : items)
            if (item["id"].asString() == "zema.CabAMCombine") item = a;
        items.append(tm);
        Json::Value out = doc;
        out["sigPath"]["blocks"]["items"] = items;
        return out;
    }
};

} // namespace

bool CabAMCombineBlockMigrator::Migrate(const std::string&, Json::Value& doc) const {
    Json::Value result = CabAMCombineMigrationHelper()(doc);
    if (result.isNull()) return false;
    doc = result;
    return true;
}

} // namespace ZemaAmp2
