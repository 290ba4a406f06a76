/*
 * Finds the "zema.cab" block in a document and rewrites it in place, reading from a copy of its
 * old parameter list. Old entries are translated in their stored order, then the parameters
 * without an old counterpart are appended as constants, so the new list is not sorted by id. The
 * result tells whether there was a block to convert.
 */
#include "app/Log.h"
#include "model/Amp2BlockMigrator.h"

namespace ZemaAmp2 {

namespace {

Json::Value param(int id, Json::Value value) {
    Json::Value e(Json::objectValue);
    e["id"] = id;
    e["value"] = std::move(value);
    return e;
}

} // namespace

// The first-generation cabinet becomes the second-generation one: six parameters become
// sixteen, the microphone position moves from two axes to a distance and an angle.
bool Cab2BlockMigrator::Migrate(const std::string&, Json::Value& doc) const {
    Json::Value* block = BlockMigratorHelper::GetBlock(doc, "zema.cab");
    if (!block) return false;
    OVLOG(4, "cab = %s", block->toStyledString().c_str());
    (*block)["id"] = "zema.cab2";
    Json::Value& params = (*block)["params"];
    // This must be a copy: params refers into the document and is emptied next.
    const Json::Value old = params;
    params.clear();
    OVLOG(4, "tmp = %s", old.toStyledString().c_str());

    // The position takes both axes at once, while the loop meets parameters 3 and 4 separately, so
    // it is worked out beforehand.
    const float p3 = BlockMigratorHelper::GetParamValueById(old, 3).asFloat();
    const float p4 = BlockMigratorHelper::GetParamValueById(old, 4).asFloat();
    const CabMicPosition pos = cabMicPositionOf(p3, p4);

    for (const auto& e : old) {
        const Json::Value& idv = e.isObject() ? e["id"] : Json::Value::nullSingleton();
        // An entry without an id counts as parameter 0.
        const int id = idv.isNull() ? 0 : idv.asInt();
        const Json::Value& value = e.isObject() ? e["value"] : Json::Value::nullSingleton();
        switch (id) {
        case 0: params.append(param(0, value)); break;
        case 1: params.append(param(4, cabMicValueIsZero(value.asFloat()) ? 0.001 : 0.004)); break;
        // Maps -1 to 0, 0 to 0.5 and 1 to 1.
        case 2: params.append(param(2, value.asDouble() * 0.5 + 0.5)); break;
        case 3: params.append(param(7, double(pos.y))); break;
        case 4: params.append(param(8, 0.5)); break;
        case 5: params.append(param(9, double(pos.x))); break;
        default: params.append(Json::Value(Json::objectValue)); break;
        }
    }
    params.append(param(1, 0));
    params.append(param(3, 0));
    params.append(param(5, 0.75));
    params.append(param(6, 0));
    params.append(param(10, 0.0));
    params.append(param(11, 0.75));
    params.append(param(12, 0.0));
    params.append(param(13, 0.8));
    params.append(param(14, 0.5));
    params.append(param(15, 0.1));
    OVLOG(4, "cab = %s", block->toStyledString().c_str());
    return true;
}

} // namespace ZemaAmp2
