#pragma once
// Designed amps: a head and a cab block chain and a control panel, for both designer
// generations. The head and cab models mirror their blocks into the live chains they are given.
#include "app/AmpHelpers.h"
#include "model/BlockModel.h"
#include "model/ModelLock.h"
#include "model/OVModel.h"
#include "model/PanelModels.h"
#include "model/SigPathModel.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace ov::zema { class ISigPath; }

// A head or cab block chain.
class AmpChainModel : public OVModel {
public:
    OVProperties defaults() const override;
    ~AmpChainModel() override;
    void init() override;
    Json::Value serializeToJson() const override;

    OVCollection* blocks() const;
    // The first block whose "id" is exactly id, or null.
    BlockModel* block(const std::string& id) const;
    // Never null: the empty chain until the amp effect attaches its own.
    void setCore(ov::zema::ISigPath* chain);
    ov::zema::ISigPath* core() const { return m_core; }

protected:
    void emptyBlocks();
    void fillBlocks(const Json::Value& json);

    ov::zema::ISigPath* m_core = nullptr;
    BlockModelFactory m_factory;
};

class AmpHeadModel : public AmpChainModel {
public:
    std::string description() const override { return "AmpHeadModel"; }
    void deserializeJson(const Json::Value& json) override;
};

class AmpCabModel : public AmpChainModel {
public:
    std::string description() const override { return "AmpCabModel"; }
    void deserializeJson(const Json::Value& json) override;
    // The first speaker-choice cab block (cab, cab2, IR loader, celestion or Korvex), or null.
    BlockModel* cabIrCelestionBlock() const;
};

// Cab display names from the resources' cab lists, read once.
class GlobalCabInfo {
public:
    static std::string getCabName(const std::string& cabId, int index);
    static std::string getCabName(const std::wstring& cabId, int index);
    // The index a cab choice value stands for: value × 1000, halves away from zero.
    static int indexOfValue(double value);
};

enum AmpModelExceptionType {
    AmpModelExceptionTypeNeedNewVersion = 0,
    AmpModelExceptionTypeInvalidFileFormat = 1,
    AmpModelExceptionTypeUnsupportedModule = 2,
};

enum Amp2ModelExceptionType {
    Amp2ModelExceptionTypeInvalidFileFormat = 1,
    Amp2ModelExceptionTypeUnsupportedModule = 2,
};

class AmpBaseModel : public OVModel {
public:
    // The tag files' names begin with this.
    static constexpr const char* kTagPrefix = "net.overdrive-rig";
    static std::string userTag() { return std::string(kTagPrefix) + ".zemaamp.user"; }
    static std::string downloadTag() { return std::string(kTagPrefix) + ".zemaamp.download"; }

    virtual bool save(const std::string& iconBase64) = 0;
    virtual bool rename(std::string newName) = 0;
    virtual void remove() = 0;
    virtual bool isCustom() = 0;
    virtual bool isTaggedWith(std::string tag) = 0;
    virtual bool isDownloaded() = 0;
    virtual bool hadBlockOriginally(std::string id) = 0;
    virtual PanelModel* panel() = 0;
    virtual AmpCabModel* AmpCab() = 0;
    virtual AmpHeadModel* AmpHead() = 0;
    virtual const AmpCabModel* AmpCab() const = 0;
    virtual const AmpHeadModel* AmpHead() const = 0;
    virtual BlockModel* block(std::string id) = 0;
    virtual std::string getBackgroundImgPath() = 0;
    virtual std::string createCumuloAmpIconData() = 0;
    virtual void migrateAmpEQLevelValue(Json::Value& amp, std::string version) = 0;
    virtual std::string createAmpHeadIcon() = 0;
    virtual std::string createAmpCabIcon() = 0;

    static void removeReverbNoiseGate(Json::Value& json);

    int numberOfParameters();
    float getParameterAtIndex(int index);
    void setParameterAtIndex(int index, float value);
    std::string getParameterTextAtIndex(int index);

    const std::map<std::string, bool>& loadedBlockStates() const { return m_loadedStates; }

    // The cab-kind block ids: the first of them in an amp's list starts its cab.
    static bool isCabKindId(const std::string& id);
    // The EQ level upgrade of amps older than 1.5 (both generations).
    static void migrateEQLevel(Json::Value& amp, const std::string& version);
    // "data:image/png;base64," and the bytes' Base64.
    static std::string pngDataUrl(const std::string& bytes);
    // The folder's icon.png as a data URL, or empty.
    static std::string iconDataUrlOfFolder(const std::string& folder);

protected:
    // Splits the amp's items at the first cab-kind block and rebuilds head and cab; records
    // the loaded states. A block that cannot be built puts head, cab and states back as they
    // were and throws std::string.
    void splitBlocks(const Json::Value& items);
    // Head and cab items with the restored-state blocks in their loaded state.
    Json::Value joinBlocks() const;
    BlockModel* blockInCabThenHead(const std::string& id) const;
    bool blockInHeadOrCab(const std::string& id) const;
    PanelModel* panelModel() const;
    // Writes the amp files into folder: data, template, meta (every other member of an
    // existing meta kept) and, when given, the icon; false when any of them cannot be written.
    bool writeAmpFolder(const std::string& folder, const std::string& name, const std::string& id,
                        const std::string& version, const std::string& iconBase64);
    // Rewrites meta.json of folder with a new "displayName", keeping every other member.
    static bool renameInFolder(const std::string& folder, const std::string& id, const std::string& name);

    std::map<std::string, bool> m_loadedStates;
};

// First-generation designed amp.
class AmpModel : public AmpBaseModel {
public:
    static constexpr const char* kAppVersion = "1.6";

    OVProperties defaults() const override;
    std::string description() const override { return "AmpModel"; }
    void deserializeJson(const Json::Value& json) override;
    Json::Value serializeToJson() const override;

    bool save(const std::string& iconBase64) override;
    bool rename(std::string newName) override;
    void remove() override;
    bool isCustom() override { return isTaggedWith(userTag()); }
    bool isTaggedWith(std::string tag) override;
    bool isDownloaded() override { return isTaggedWith(downloadTag()); }
    bool hadBlockOriginally(std::string id) override { return blockInHeadOrCab(id); }
    PanelModel* panel() override { return panelModel(); }
    AmpCabModel* AmpCab() override;
    AmpHeadModel* AmpHead() override;
    const AmpCabModel* AmpCab() const override;
    const AmpHeadModel* AmpHead() const override;
    BlockModel* block(std::string id) override { return blockInCabThenHead(id); }
    std::string getBackgroundImgPath() override;
    std::string createCumuloAmpIconData() override;
    void migrateAmpEQLevelValue(Json::Value& amp, std::string version) override { migrateEQLevel(amp, version); }
    std::string createAmpHeadIcon() override;
    std::string createAmpCabIcon() override;

    virtual std::string versionOfZemaAmpInPack(const std::string& folder);
    virtual std::string idOfZemaAmpInPack(const std::string& folder);
    virtual std::string nameOfZemaAmpInPack(const std::string& folder);

    static std::string iconOfAmpWithPack(const std::string& folder);
    static std::string iconOfAmpWithId(const std::string& id);
    // The preview's cab choice: -1 for an IR loader, the "zema.cab" choice, or 0.
    int previewCabType() const;

    ov::PiRecursiveMutex& lock() const { return m_lock; }

private:
    // The user folder of this amp, or empty (logged) when the id is not one path component.
    std::string userFolder() const;
    mutable ov::PiRecursiveMutex m_lock;
};

// The cab type of a second-generation amp's cab: kind and choice index.
ZemaAmp2HelperType::Cab2TypeValue GetCabType(const AmpCabModel* cab);

// Second-generation designed amp.
class Amp2Model : public AmpBaseModel {
public:
    static constexpr const char* kAppVersion = "2.0";

    Amp2Model();
    OVProperties defaults() const override;
    std::string description() const override { return "AmpModel"; }
    void deserializeJson(const Json::Value& json) override;
    Json::Value serializeToJson() const override;

    bool save(const std::string& iconBase64) override;
    bool rename(std::string newName) override;
    void remove() override;
    bool isCustom() override { return isTaggedWith(userTag()); }
    bool isTaggedWith(std::string tag) override;
    bool isDownloaded() override { return isTaggedWith(downloadTag()); }
    bool hadBlockOriginally(std::string id) override { return blockInHeadOrCab(id); }
    PanelModel* panel() override { return panelModel(); }
    AmpCabModel* AmpCab() override;
    AmpHeadModel* AmpHead() override;
    const AmpCabModel* AmpCab() const override;
    const AmpHeadModel* AmpHead() const override;
    BlockModel* block(std::string id) override { return blockInCabThenHead(id); }
    std::string getBackgroundImgPath() override;
    std::string createCumuloAmpIconData() override;
    void migrateAmpEQLevelValue(Json::Value& amp, std::string version) override { migrateEQLevel(amp, version); }
    std::string createAmpHeadIcon() override;
    std::string createAmpCabIcon() override { return {}; }

    // Loads the amp of a folder; throws Amp2ModelExceptionType when its data or meta do not
    // parse or a block cannot be built (the model then keeps what it had, but "ampId").
    Amp2Model& loadWithPack(const std::string& folder);

    std::string getCategoryPath(const std::string& ampId) const;
    std::string getC2CPath(const std::string& category) const;

    // Replaces the process-wide category maps (under their lock).
    static void replaceCategoryMaps(std::map<std::string, std::string> idToCategoryPath,
                                    std::map<std::string, std::string> categoryToCategoryPath);
    // Fills both maps from the user's cate.json, the first entry winning.
    static void loadCategoryMaps();
    // The amp id of an amp effect's name: up to the first "##", else the first "@@".
    static std::string ampIdOfEffectName(const std::string& name);

    static std::string iconOfAmpWithPack(const std::string& folder);
    static std::string iconOfAmpWithId(const std::string& id);

    std::function<std::string(const std::string&)> categoryLookup;
    std::function<std::string(const std::string&)> categoryToPathLookup;
    std::function<void(const std::string&, const std::string&)> ampSavedCallback;
    std::function<void(const std::string&, const std::string&)> categorySavedCallback;

private:
    // The folder of this amp: the factory folder or the user folder of its category.
    std::string folderOfAmp() const;

    Json::Value m_lastAmpJson;
    static std::mutex s_mapMutex;
    static std::map<std::string, std::string> m_categoryPathMap;
    static std::map<std::string, std::string> m_c2cPathMap;
};
