#pragma once
#include "model/ModelLock.h"
#include "model/OVModel.h"
#include "model/PanelModels.h"
#include "model/SigPathModel.h"

#include <string>
#include <vector>

class BlockModel;

// Thrown by value when a pedal folder cannot be loaded.
enum DistortionModelExceptionType {
    DistortionModelExceptionTypeNeedNewVersion = 0,
    DistortionModelExceptionTypeInvalidFileFormat = 1,
};

// The model of a designed pedal: its block chain, its six-knob panel and its identity, read
// from the pedal's folder or from a preset.
class DistortionModel : public OVModel {
public:
    // The newest pedal format this program reads.
    static constexpr const char* kPedalFormatVersion = "1.5";
    // The reverse-domain prefix of the marker files that tag a pedal as the user's own or
    // downloaded.
    static constexpr const char* kMarkerPrefix = "net.overdrive-rig";

    OVProperties defaults() const override;
    ~DistortionModel() override;
    std::string description() const override { return "DistortionModel"; }
    void init() override;
    // Rebuilds the chain from "sigPath", then applies the output trim; anything but an object
    // (or a "sigPath" that is not an object) is logged and leaves the model as it was.
    void deserializeJson(const Json::Value& json) override;
    Json::Value serializeToJson() const override;

    virtual std::string folderOfZemaAmps();
    virtual std::string versionOfZemaAmpInPack(const std::string& folder);
    virtual std::string idOfZemaAmpInPack(const std::string& folder);
    virtual std::string nameOfZemaAmpInPack(const std::string& folder);
    virtual std::string folderOfZemaDist(const std::string& id);
    virtual std::string folderOfZemaDist(const std::string& id, int type);
    virtual std::string folderOfZemaPedal(const std::string& id, int type);
    virtual void loadWithId(const std::string& id);
    virtual std::string getBackgroundImgPath();

    // Throws DistortionModelExceptionType; the model is unchanged when it does.
    void loadWithPack(const std::string& folder, int type);
    bool isTaggedWith(const std::string& tag, int type);
    std::string iconOfPresetWithId(const std::string& id, int type);
    DistPanelModel* panel() const;
    SigPathModel* sigPath();
    float getDspParameterAtIndex(const std::string& blockId, int index);
    void setDspParameterAtIndex(const std::string& blockId, int index, float value);
    BlockModel* getEffectBlock(int knob);
    void setParameterAtIndex(int knob, float value);

    static std::string iconOfAmpWithPack(const std::string& folder);
    static void letCompatibleWithOldPreset(Json::Value& block);
    static std::vector<std::string> splitOfString(const std::string& text, char delimiter);

    mutable ov::PiRecursiveMutex modelMutex;

protected:
    // 0 distortion, 1 delay, 2 modulation: the folder family and the output trim.
    virtual int pedalType() const { return 0; }
    OVCollection* blocks();
};

class ZemaDelayModel : public DistortionModel {
public:
    ~ZemaDelayModel() override;
    std::string description() const override { return "delayModel"; }
    void loadWithId(const std::string& id) override;
    std::string getBackgroundImgPath() override;

protected:
    int pedalType() const override { return 1; }
};

class ZemaModulationModel : public DistortionModel {
public:
    ~ZemaModulationModel() override;
    std::string description() const override { return "modulationModel"; }
    void loadWithId(const std::string& id) override;
    std::string getBackgroundImgPath() override;

protected:
    int pedalType() const override { return 2; }
};

// Numeric comparison of dotted version texts, component by component ("1.10" > "1.9"); a
// missing component counts as 0. Negative, zero or positive like strcmp.
int compareVersionText(const std::string& a, const std::string& b);
