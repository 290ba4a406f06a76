#pragma once
// The migrator chain that brings an older second-generation amp document up to date.
#include <json/json.h>

#include <memory>
#include <string>

namespace ZemaAmp2 {

class PresetMigrator {
public:
    virtual ~PresetMigrator() = default;
    // The upgraded copy, or null when nothing changed. Rethrows what a block migrator throws
    // (after one log line); the preset itself is never changed.
    virtual Json::Value Migrate(const std::string& version, const Json::Value& preset) const = 0;
    // Migrate's result, a copy of the preset when that is null, and null when Migrate throws.
    virtual Json::Value MigrateAndReturnNullIfExcept(const std::string& version, const Json::Value& preset) const = 0;
};

class PresetMigratorFactory {
public:
    std::unique_ptr<PresetMigrator> Create() const;
};

} // namespace ZemaAmp2
