#pragma once
// The live signal path's door for presets: a preset document becomes the running chain
// (LoadPreset) and the running chain becomes a document (SerializeToString). It also serves the
// builders and serializers with everything product-specific (SigpathFXDelegate).
#include "engine/SigpathFXDelegate.h"

#include <json/json.h>

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

class CFx;
class CFxMidiDeco;
class FxDescriptorManager;
class RuvoSigPath;

namespace ov {

class SigpathPresetZA2Builder;
namespace detail {
class ConcreteSigpathSerializer;
class ProductZemaAmpPredicator;
class ProductZemaPedalPredicator;
} // namespace detail

// File information of a stand-alone impulse-response loader effect.
struct StandaloneIRInfo {
    std::string name;
    std::string wavFileName;
    float wavSampleRate = 0.0f;
    int wavBitDepth = 0;
    Json::Value Serialize() const;
};

// What the helper needs of the live signal path that owns it: its impulse-response records,
// its scene store and the read side of its lock.
class SigPathPresetHost {
public:
    virtual ~SigPathPresetHost() = default;
    // Inserts or replaces the record of an effect's unique id.
    virtual void SetStandaloneIRInfo(const std::string& uniqueId, const StandaloneIRInfo& info) = 0;
    virtual bool GetStandaloneIRInfo(const std::string& uniqueId, StandaloneIRInfo& info) const = 0;
    // Replaces the scene state from a document's "scenes" (null when it has none).
    virtual void SetAllSceneSlotStatus(const Json::Value& scenes) = 0;
    virtual void ClearSceneRedundantData() = 0;
    // The stored value of slot 0..3, null when empty.
    virtual Json::Value GetSceneSlot(int slot) const = 0;
    // -1 when none.
    virtual int GetLatestEditedSceneSlot() const = 0;
    // The read side of the live path's lock; SerializeToString holds it while it walks the chain.
    virtual void LockShared() {}
    virtual void UnlockShared() {}
};

// A plain host: maps, four scene slots and a shared mutex. The tests and tools use it; the live
// path may use it as its store.
class BasicSigPathPresetHost : public SigPathPresetHost {
public:
    void SetStandaloneIRInfo(const std::string& uniqueId, const StandaloneIRInfo& info) override;
    bool GetStandaloneIRInfo(const std::string& uniqueId, StandaloneIRInfo& info) const override;
    void SetAllSceneSlotStatus(const Json::Value& scenes) override;
    void ClearSceneRedundantData() override {}
    Json::Value GetSceneSlot(int slot) const override;
    int GetLatestEditedSceneSlot() const override;
    void LockShared() override { lock.lock_shared(); }
    void UnlockShared() override { lock.unlock_shared(); }

    void SetSceneSlot(int slot, const Json::Value& v);
    void SetLatestEditedSceneSlot(int slot);
    size_t IRInfoCount() const;

    // The live path's lock: a load holds it for writing.
    std::shared_mutex lock;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, StandaloneIRInfo> m_irInfo;
    Json::Value m_slots[4];
    int m_latest = -1;
};

class SigPathPresetHelper {
public:
    virtual ~SigPathPresetHelper() = default;
    // Builds the document and swaps it into the running chain. False, with the running chain,
    // `bpm`, the scenes and the impulse-response records untouched, when the text does not parse
    // or does not build. The caller holds the live path's lock for writing.
    virtual bool LoadPreset(const std::string& text, float& bpm) const = 0;
    // The running chain as a styled document. Takes the host's read lock itself: call it without
    // holding the live path's lock. Empty when the chain cannot be written whole.
    virtual std::string SerializeToString(const std::string& name, const std::string& version, float bpm) const = 0;

    // A helper over the live chain and its catalogue; null (with a log line) when either is null.
    static std::unique_ptr<SigPathPresetHelper> Create(SigPathPresetHost* host, RuvoSigPath* sigPath,
                                                       FxDescriptorManager* provider);
};

class ConcreteSigPathPresetHelper : public SigPathPresetHelper, public SigpathFXDelegate {
public:
    // Throws std::logic_error when sigPath or provider is null. host may be null (no scenes,
    // no impulse-response records, no lock).
    ConcreteSigPathPresetHelper(SigPathPresetHost* host, RuvoSigPath* sigPath, FxDescriptorManager* provider);
    ~ConcreteSigPathPresetHelper() override;

    bool LoadPreset(const std::string& text, float& bpm) const override;
    std::string SerializeToString(const std::string& name, const std::string& version, float bpm) const override;

    std::unique_ptr<CFx> CreateFX(const Json::Value& entry) const override;
    std::string GetZemaDistortionProductId() const override { return "ZemaDistortion"; }
    std::string GetZemaDelayProductId() const override { return "ZemaDelay"; }
    std::string GetZemaModulationProductId() const override { return "ZemaModulation"; }
    bool IsFXAmp(const CFx& fx) const override;
    bool SetCFXAutomationParameter(CFx& fx, int parameter, int automation) const override;
    bool SetCFXUniqueId(CFx& fx, const std::string& id) const override;
    std::string GetCFXUniqueId(const CFx& fx) const override;
    bool SetCFXProductParameter(CFx& fx, const Json::Value& entry, const Json::Value& embedded) const override;
    bool SetCFXDspParameter(CFx& fx, int index, float value) const override;
    bool SetCFXIRLoaderData(CFx& fx, const std::vector<float>& samples) const override;
    bool SetCFXType(CFx& fx, int index, int type) const override;
    int DefaultCCValue() const override { return -1; }
    int GetDefaultCFXTypeValue() const override { return -1; }
    int AutomationPowerSwitchValue() const override { return 997; }
    bool IsCurrentSelected(const CFx& fx) const override;
    bool SerializeProductFX(Json::Value& entry, const CFx& fx) const override;
    bool SerializeMidiParam(Json::Value& param, const CFx& fx, int index) const override;
    bool SerializeMixerParam(Json::Value& entry, const CFx& fx) const override;

    // Embedded designs.
    Json::Value findEmbeddedAmpData(const Json::Value& entry, const Json::Value& embedded) const;
    Json::Value findEmbeddedPedalData(const Json::Value& entry, const Json::Value& embedded) const;
    void SerializeEmbeddedPedal(Json::Value& embedded, const CFx* fx) const;
    // The amp's design object, or null when it is not a decorated head.
    Json::Value SerializeEmbeddedAmp(const CFx* fx) const;

    // The document of the running chain without taking the host's lock.
    Json::Value SerializeToJsonUnlocked(const std::string& name, const std::string& version, float bpm) const;

private:
    bool restoreAmpDesign(CFxMidiDeco& deco, const Json::Value& entry, const Json::Value& embedded) const;

    SigPathPresetHost* m_host;
    RuvoSigPath* m_sigPath;
    FxDescriptorManager* m_provider;
    std::unique_ptr<detail::ProductZemaAmpPredicator> m_ampPredicator;
    std::unique_ptr<detail::ProductZemaPedalPredicator> m_pedalPredicator;
    std::unique_ptr<SigpathPresetZA2Builder> m_builder;
    std::unique_ptr<detail::ConcreteSigpathSerializer> m_serializer;
};

// Keys under which one kind of designed pedal is saved.
struct PedalFxSavedParam {
    std::string idKey;
    std::string dataKey;
};

// Restores one pedal design into a decorated pedal effect; false when the design holds no
// model data for the kind. The second argument is not read.
bool ApplyPedalFx(CFxMidiDeco& deco, const Json::Value& entry, const PedalFxSavedParam& keys,
                  const std::string& kindName, Json::Value& design);
// The product members of a pedal's entry.
Json::Value SerializePedalFx(CFxMidiDeco& deco, const PedalFxSavedParam& keys);

} // namespace ov
