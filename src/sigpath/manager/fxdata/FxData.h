#pragma once
// What the live signal path writes and looks up per effect: impulse-response loader records
// into amp blocks, the page description of one effect and of the chain, pedal and amp lookup.
// (The position text, the split index and the module table live with the live path.)
#include "engine/SigpathGroup.h"
#include "engine/SigPathPresetHelper.h"

#include <json/json.h>

#include <functional>
#include <map>
#include <string>

class BlockModel;
class CFx;
class CFxMidiDeco;
class RuvoSoundFlowModel;

namespace ov::sigpath {

// DSP id prefixes of the product family and of its second generation.
inline constexpr const char* kDspIdPrefix = "zema.";
inline constexpr const char* kDspIdPrefixZA2 = "ZA2.";
// Writes a loader's record into an amp's cab block (whose DSP block then takes the WAV's rate).
void SetIRInfoToBlock(BlockModel* block, const StandaloneIRInfo& info);

// The cab type shown for a block id: what follows "zema.", else what follows "ZA2.", else "cab".
std::string parseCabType(const std::string& id);
// A discrete choice stored as value x 0.001: the nearest integer of value x 1000, halves away
// from zero.
int choiceIndexOf(float value);
// A file name without its last four characters (the ".wav"); a shorter name whole.
std::string withoutExtension(const std::string& fileName);

// What the page description reads besides the effect.
struct FxPageContext {
    // The loader record of a unique id; false when none.
    std::function<bool(const std::string& uuid, StandaloneIRInfo& info)> irInfo;
    // The chain's selected processor (compared by identity); may be null.
    const audioprocessor::AudioProcessor* selected = nullptr;
};

// The model-backed keys of designed amps and pedals (pictures, panels, metadata, names) come
// from the amp and pedal models, which install these; without them those keys are left out.
struct FxPageDescribers {
    static std::function<void(CFxMidiDeco& fx, int kind, Json::Value& out)> amp;
    static std::function<void(CFxMidiDeco& fx, Json::Value& out)> pedal;
    // The display name of a cab choice of a cab module.
    static std::function<std::string(const std::string& cabId, int cabIndex)> cabName;
};

// The page's description of one effect; null (with a log line) for no effect.
Json::Value serializeFxToJson(CFxMidiDeco* fx, const FxPageContext& context);

// The page delegate of the chain's group serialiser.
class ConcreteSigpathGroupGrapherSerializeDelegate : public SigpathGroupGrapherSerializeDelegate {
public:
    ConcreteSigpathGroupGrapherSerializeDelegate(std::function<Json::Value(CFxMidiDeco*)> describe,
                                                 const RuvoSoundFlowModel* flow);
    Json::Value Serialize(const audioprocessor::AudioProcessor& p) const override;

private:
    std::function<Json::Value(CFxMidiDeco*)> m_describe;
    const RuvoSoundFlowModel* m_flow;
};

// The pedal effect (the decorator's inner effect) at a position, or null with the log lines.
CFx* GetDistOnSigPath(RuvoSoundFlowModel* flow, const FxIndex& index);

// Up to four designed amps of the chain, in chain order.
struct AmpTypeObj {
    CFxMidiDeco* fx[4] = {nullptr, nullptr, nullptr, nullptr};
    std::wstring productId[4];
};
void findAmpOnSigpath(RuvoSoundFlowModel* flow, AmpTypeObj& found);

} // namespace ov::sigpath
