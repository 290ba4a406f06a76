#pragma once
// Block migrators of second-generation amp documents: each finds one kind of block and
// rewrites it in place; a node runs a list of them in order.
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

namespace ZemaAmp2 {

class BlockMigrator {
public:
    virtual ~BlockMigrator() = default;
    // Rewrites the document in place; true when it changed (or touched) it.
    virtual bool Migrate(const std::string& version, Json::Value& doc) const = 0;
};

class BlockMigratorNode : public BlockMigrator {
public:
    ~BlockMigratorNode() override;
    void AppendMigrator(std::unique_ptr<BlockMigrator> m);
    // Every child runs, in order; true when any of them changed the document.
    bool Migrate(const std::string& version, Json::Value& doc) const override;
    size_t size() const { return m_children.size(); }

private:
    std::vector<std::unique_ptr<BlockMigrator>> m_children;
};

struct BlockMigratorHelper {
    // "sigPath"/"blocks"/"items"; throws std::logic_error when it is not an array.
    static const Json::Value& GetSigPathBlockItem(const Json::Value& doc);
    // The first item whose "id" is exactly id, or null.
    static Json::Value* GetBlock(Json::Value& doc, const std::string& id);
    // A copy of the value of the entry with this "id", or null.
    static Json::Value GetParamValueById(const Json::Value& params, int id);
    template <typename T>
    static void SetParamValueById(Json::Value& params, int id, T value);
};

template <>
void BlockMigratorHelper::SetParamValueById<float>(Json::Value& params, int id, float value);

#define OV_AMP2_BLOCK_MIGRATOR(Name)                                                 \
    class Name : public BlockMigrator {                                              \
    public:                                                                          \
        bool Migrate(const std::string& version, Json::Value& doc) const override;   \
    };

OV_AMP2_BLOCK_MIGRATOR(EQBlockMigrator)
OV_AMP2_BLOCK_MIGRATOR(Cab2BlockMigrator)
OV_AMP2_BLOCK_MIGRATOR(CabAMCombineBlockMigrator)
OV_AMP2_BLOCK_MIGRATOR(ReverbBlockMigratorFX)
OV_AMP2_BLOCK_MIGRATOR(NoisegateBlockMigratorFX)
OV_AMP2_BLOCK_MIGRATOR(IRLoaderBlockMigrator)
OV_AMP2_BLOCK_MIGRATOR(TransformerBlockMigrator)
OV_AMP2_BLOCK_MIGRATOR(ToneMatchingBlockMigrator)

#undef OV_AMP2_BLOCK_MIGRATOR

// The microphone position of an old cabinet as the two position values of the new one.
struct CabMicPosition {
    float d = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
};
CabMicPosition cabMicPositionOf(float p3, float p4);
// The microphone type of an old cabinet's parameter: entry 1 for zero, entry 4 otherwise.
bool cabMicValueIsZero(float v);

} // namespace ZemaAmp2
