/*
 * Makes sure a design document holds a "zema.toneMatching" block whose params include id 9. A
 * block already in the document only gets that one param appended; without one, a complete default
 * block goes to the end of the chain's items. The helpers only build JSON values, and Migrate
 * alone changes the document.
 */
#include "model/Amp2BlockMigrator.h"

namespace ZemaAmp2 {

namespace {

Json::Value param(int id, Json::Value value) {
    Json::Value e(Json::objectValue);
    e["id"] = id;
    e["value"] = std::move(value);
    return e;
}

Json::Value defaultToneMatchingItem() {
    Json::Value item(Json::objectValue);
    item["id"] = "zema.toneMatching";
    item["isActive"] = true;
    item["name"] = "Untitled";
    Json::Value curve(Json::arrayValue);
    curve.resize(2048);
    for (Json::ArrayIndex i = 0; i < 2048; ++i) curve[i] = 0;
    Json::Value params(Json::arrayValue);
    params.append(param(0, curve));
    params.append(param(100, 0));
    params.append(param(1, 0.0));
    params.append(param(2, 0.0));
    params.append(param(3, 0.5));
    params.append(param(4, 1.0));
    params.append(param(5, 0.5));
    params.append(param(6, 0.5));
    params.append(param(7, 0.5));
    params.append(param(8, 0.5));
    params.append(param(9, -1.0));
    item["params"] = params;
    return item;
}

} // namespace

bool ToneMatchingBlockMigrator::Migrate(const std::string&, Json::Value& doc) const {
    if (Json::Value* block = BlockMigratorHelper::GetBlock(doc, "zema.toneMatching")) {
        Json::Value& params = (*block)["params"];
        for (Json::ArrayIndex i = 0; params.isArray() && i < params.size(); ++i) {
            const Json::Value& e = params[i];
            const Json::Value& id = e.isObject() ? e["id"] : Json::Value::nullSingleton();
            // An entry that is no object or has no id counts as id 0, so it cannot match 9.
            if ((id.isNull() ? 0 : id.asInt()) == 9) return true;
        }
        params.append(param(9, -1));
        return true;
    }
    Json::Value items = BlockMigratorHelper::GetSigPathBlockItem(doc);
    items.append(defaultToneMatchingItem());
    // items is a copy, so the grown list has to be written back.
    doc["sigPath"]["blocks"]["items"] = items;
    return true;
}

} // namespace ZemaAmp2
