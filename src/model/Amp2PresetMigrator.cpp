/*
 * Builds a fixed chain of block migrators and runs a copy of a preset through it. The factory
 * hands the chain out behind the PresetMigrator interface, so callers see neither the single
 * migrators nor their order.
 */
#include "model/Amp2PresetMigrator.h"

#include "app/Log.h"
#include "model/Amp2BlockMigrator.h"

#include <exception>

namespace ZemaAmp2 {

namespace {

class ConcretePresetMigrator : public PresetMigrator {
public:
    ConcretePresetMigrator() {
        // The order of these calls is the order of the upgrade: each migrator receives what those
        // above it have already changed.
        m_node.AppendMigrator(std::make_unique<EQBlockMigrator>());
        m_node.AppendMigrator(std::make_unique<Cab2BlockMigrator>());
        m_node.AppendMigrator(std::make_unique<CabAMCombineBlockMigrator>());
        m_node.AppendMigrator(std::make_unique<ReverbBlockMigratorFX>());
        m_node.AppendMigrator(std::make_unique<NoisegateBlockMigratorFX>());
        m_node.AppendMigrator(std::make_unique<IRLoaderBlockMigrator>());
        m_node.AppendMigrator(std::make_unique<TransformerBlockMigrator>());
        m_node.AppendMigrator(std::make_unique<ToneMatchingBlockMigrator>());
    }

    Json::Value Migrate(const std::string& version, const Json::Value& preset) const override {
        // Work is done on a copy, so an exception halfway drops the partly upgraded document.
        Json::Value copy = preset;
        try {
            if (m_node.Migrate(version, copy)) return copy;
            return Json::Value();
        } catch (const std::exception& e) {
            OVLOG(2, "ConcretePresetMigrator::Migrate failed, an exception has been caught, what=%s", e.what());
            // A bare throw keeps the exception's own type, such as the logic_error from
            // GetSigPathBlockItem.
            throw;
        } catch (...) {
            OVLOG(2, "ConcretePresetMigrator::Migrate failed, an unknown exception has been caught");
            throw;
        }
    }

    Json::Value MigrateAndReturnNullIfExcept(const std::string& version, const Json::Value& preset) const override {
        try {
            Json::Value r = Migrate(version, preset);
            // Null from Migrate means unchanged here, so for a non-null preset a null result of
            // this method stands for failure.
            return r.isNull() ? preset : r;
        } catch (...) {
            return Json::Value();
        }
    }

private:
    BlockMigratorNode m_node;
};

} // namespace

std::unique_ptr<PresetMigrator> PresetMigratorFactory::Create() const { return std::make_unique<ConcretePresetMigrator>(); }

} // namespace ZemaAmp2
