/*
 * Sets params 9 and 10 to 0 on a "zema.transformer" block where they read as null.
 */
#include "model/Amp2BlockMigrator.h"

namespace ZemaAmp2 {

bool TransformerBlockMigrator::Migrate(const std::string&, Json::Value& doc) const {
    Json::Value* block = BlockMigratorHelper::GetBlock(doc, "zema.transformer");
    if (!block) return false;
    Json::Value& params = (*block)["params"];
    bool changed = false;
    for (int id : {9, 10}) {
        if (BlockMigratorHelper::GetParamValueById(params, id).isNull()) {
            BlockMigratorHelper::SetParamValueById(params, id, 0.0f);
            changed = true;
        }
    }
    // With 9 present and 10 null, only 10 is set and the result is true.
    return changed;
}

} // namespace ZemaAmp2
