#pragma once
// Designed amps as effects of the live signal path: one effect plays the amp's head, another
// its cabinet; the amp model builds the blocks of both chains.
#include "engine/CFx.h"
#include "engine/PresetDesigns.h"
#include "engine/ZemaBlock.h"
#include "model/AmpModels.h"
#include "sigpath/DesignerAmpAccess.h"

#include <json/json.h>

#include <array>
#include <atomic>
#include <map>
#include <string>

class IFxDescriptor;

namespace ov::zema {

// The cabinet chain: a mono signal runs through the cabinet in stereo and is folded back to
// mono unless the live path asked for a stereo output.
class CabSigpath : public SigPathImpl {
public:
    bool Process(audioprocessor::ProcessParam* p) override;
    std::string name() const override { return "CabSigpath"; }
    std::atomic<bool> stereoOut{false};
};

// What both amp generations share: the chains, the metadata cache and the design edits.
class ZemaAmpBase {
public:
    virtual ~ZemaAmpBase();
    // Hands changed system parameters to both chains; the cabinet always gets two inputs.
    virtual void setSystemParam(const audioprocessor::SystemParam& p);
    virtual void setMetaData(Json::Value& meta) = 0;
    virtual Json::Value getMetaData() = 0;
    virtual bool ChangeBlockFxWithId(int cacheIndex, std::string& oldId, std::string& newId) = 0;
    virtual void applyOriginActiveState() = 0;
    virtual AmpBaseModel* getAmp() = 0;
    virtual void WillChangeAmpCab() {}
    virtual Json::Value getCabInfo() = 0;
    virtual void setCabInfo(const Json::Value& info) = 0;

    int32_t part = 0;
    SigPathImpl headChain;
    CabSigpath cabChain;
    Json::Value metaDataCache;
    std::string backgroundImgUrl;
    std::array<std::map<std::string, Json::Value>, 3> savedBlockItems;
    AmpBaseModel* ampModel = nullptr;
    bool ampLink = true;

protected:
    void applyOriginActiveState(AmpHeadModel* head, const std::map<std::string, bool>& states);
    void applyOriginActiveState(AmpCabModel* cab, const std::map<std::string, bool>& states);
    Json::Value getCabInfo(AmpCabModel* cab);
    void setCabInfo(const Json::Value& info, AmpCabModel* cab);
    bool ChangeBlockFxWithId(int cacheIndex, std::string& oldId, std::string& newId, AmpCabModel* cab);
    void deactiveToneMatchingAndEQ2(AmpCabModel* cab);
};

// The effect part shared by both generations; the derived effect owns the amp model.
class ZemaAmpFx : public CFx, public ZemaAmpBase, public EmbeddableAmp, public sigpath::IDesignerAmp {
public:
    ZemaAmpFx(const IFxDescriptor* descriptor, int part);
    ~ZemaAmpFx() override;

    bool Process(audioprocessor::ProcessParam* p) override;
    using CFx::Activate;
    void Activate(bool b) override;
    void Deactivate() override;
    void setSampleRate(double rate) override;
    int channels() override;
    void setChannels(int n) override;
    int getNumParameters() override;
    float getParameter(int index) override;
    // Values are clamped to 0..1; NaN is refused.
    void setParameter(int index, float value) override;
    std::wstring getParameterText(int index) override;

    AmpBaseModel* getAmp() override { return ampModel; }
    void setMetaData(Json::Value& meta) override;
    Json::Value getMetaData() override;
    bool ChangeBlockFxWithId(int cacheIndex, std::string& oldId, std::string& newId) override;
    void applyOriginActiveState() override;
    void WillChangeAmpCab() override;
    Json::Value getCabInfo() override;
    void setCabInfo(const Json::Value& info) override;

    // Preset documents.
    int ampPart() const override { return part; }
    bool ampLinkStatus() const override { return ampLink; }
    void setAmpLinkStatus(bool linked) override { ampLink = linked; }
    Json::Value getMetaData() const override;
    void setMetaData(const Json::Value& meta) override;
    std::string backgroundUrl() const override { return backgroundImgUrl; }
    Json::Value serializeAmpModel() const override;
    Json::Value serializePanel() const override;
    void migrateAmpEQLevelValue(Json::Value& ampData, const std::string& version) override;
    // A design whose blocks cannot be built leaves the amp as it was (logged).
    void deserializeAmpModel(const Json::Value& ampData) override;
    void deserializePanel(const Json::Value& panel) override;
    void setAmpId(const std::string& id) override;
    std::string ampName() const override;
    void setIconImage(const std::string& icon) override;

    // The live path.
    void forEachAmpBlock(const std::function<void(IBlock&)>& fn) override;
    void setStereoOut(bool on) override { cabChain.stereoOut.store(on); }
    bool stereoOut() const override { return cabChain.stereoOut.load(); }

protected:
    // Attaches the amp's head and cab to the chains; the derived effect calls it once its
    // model exists.
    void attachModel(AmpBaseModel* model);
    // Takes every block out of both chains before the model that owns them goes.
    void detachChains();
    virtual std::string metaDataPath(const std::string& ampId) const = 0;
    BlockModel* cabBlock() const;
};

class ZemaAmp : public ZemaAmpFx {
public:
    static const std::wstring PRODUCT_ID;
    ZemaAmp(const IFxDescriptor* descriptor, int part);
    ~ZemaAmp() override;
    void onSystemParamChanged(const audioprocessor::SystemParam& p) override;
    std::string iconOfAmpWithId(const std::string& id) const override { return AmpModel::iconOfAmpWithId(id); }

    AmpModel amp;

protected:
    std::string metaDataPath(const std::string& ampId) const override;
};

class ZemaAmp2 : public ZemaAmpFx {
public:
    static const std::wstring PRODUCT_ID;
    ZemaAmp2(const IFxDescriptor* descriptor, int part);
    ~ZemaAmp2() override;
    void onSystemParamChanged(const audioprocessor::SystemParam& p) override;
    std::wstring getParameterText(int index) override;
    std::string iconOfAmpWithId(const std::string& id) const override { return Amp2Model::iconOfAmpWithId(id); }

    Amp2Model amp;

protected:
    std::string metaDataPath(const std::string& ampId) const override;
};

} // namespace ov::zema

// Lets the catalogue's designed-amp descriptors create amp effects.
struct ZemaAmpEffects {
    static void installFactory();
};
