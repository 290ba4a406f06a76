/*
 * Separates reading and writing presets from the product's effects: some calls turn JSON into
 * configured effects, others answer questions about them, and the Serialize calls fill JSON
 * entries from them.
 */
#pragma once
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

class CFx;

namespace ov {

// Everything product-specific that the preset builders and serializers ask of their owner.
class SigpathFXDelegate {
public:
    virtual ~SigpathFXDelegate() = default;
    // The caller owns the effect. Null means it could not be made, which fails the chain being
    // built.
    virtual std::unique_ptr<CFx> CreateFX(const Json::Value& entry) const = 0;
    virtual std::string GetZemaDistortionProductId() const = 0;
    virtual std::string GetZemaDelayProductId() const = 0;
    virtual std::string GetZemaModulationProductId() const = 0;
    // Through this a finished effect can count as a path's amp even when its JSON entry does not.
    virtual bool IsFXAmp(const CFx& fx) const = 0;
    virtual bool SetCFXAutomationParameter(CFx& fx, int parameter, int automation) const = 0;
    virtual bool SetCFXUniqueId(CFx& fx, const std::string& id) const = 0;
    virtual std::string GetCFXUniqueId(const CFx& fx) const = 0;
    virtual bool SetCFXProductParameter(CFx& fx, const Json::Value& entry, const Json::Value& embedded) const = 0;
    virtual bool SetCFXDspParameter(CFx& fx, int index, float value) const = 0;
    virtual bool SetCFXIRLoaderData(CFx& fx, const std::vector<float>& samples) const = 0;
    virtual bool SetCFXType(CFx& fx, int index, int type) const = 0;
    virtual int DefaultCCValue() const = 0;
    virtual int GetDefaultCFXTypeValue() const = 0;
    virtual int AutomationPowerSwitchValue() const = 0;
    virtual bool IsCurrentSelected(const CFx& fx) const = 0;
    // Writes into entry; the effect is passed as const.
    virtual bool SerializeProductFX(Json::Value& entry, const CFx& fx) const = 0;
    virtual bool SerializeMidiParam(Json::Value& param, const CFx& fx, int index) const = 0;
    virtual bool SerializeMixerParam(Json::Value& entry, const CFx& fx) const = 0;
};

} // namespace ov
