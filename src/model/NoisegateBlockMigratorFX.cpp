/*
 * Drops a non-null "noisegate" entry from "sigPath".
 */
#include "model/Amp2BlockMigrator.h"

namespace ZemaAmp2 {

bool NoisegateBlockMigratorFX::Migrate(const std::string&, Json::Value& doc) const {
    // Lookups through a const reference do not add a null "sigPath" to the document.
    const Json::Value& cdoc = doc;
    const Json::Value& sigPath = cdoc["sigPath"];
    if (!sigPath.isObject() || !sigPath.isMember("noisegate") || sigPath["noisegate"].isNull()) return false;
    doc["sigPath"].removeMember("noisegate");
    return true;
}

} // namespace ZemaAmp2
