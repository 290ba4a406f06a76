#pragma once
// The guitar-modelling lists (instruments, profiles, presets) and the temporary preset that the
// guitar-modelling model keeps. Only what the model needs: the library owns the list files.
#include <json/json.h>

#include <string>

class GuitarModelingFileSystem {
public:
    GuitarModelingFileSystem(std::string fileName, std::string rootKey)
        : m_fileName(std::move(fileName)), m_rootKey(std::move(rootKey)) {}
    // Reads folder/fileName; the list is the array under the root key. False (list kept) when
    // the file is missing, does not parse or holds no such array.
    bool loadFromFileSystem(const std::string& folder);
    const Json::Value& list() const { return m_list; }
    void setList(const Json::Value& list) { m_list = list.isArray() ? list : Json::Value(Json::arrayValue); }
    bool empty() const { return m_list.empty(); }
    const std::string& fileName() const { return m_fileName; }

private:
    std::string m_fileName, m_rootKey;
    Json::Value m_list{Json::arrayValue};
};

// What the guitar-modelling model needs of the lists and of the temporary preset it saves with
// the project. The plug-in installs the guitar-modelling library's manager; the model's own
// `GuitarModelingMgr` stands in where none is installed (tools, tests).
class IGuitarModelingState {
public:
    virtual ~IGuitarModelingState() = default;
    virtual std::string presetId() const = 0;
    virtual void setPresetId(const std::string& id) = 0;
    // The temporary preset: {"presetId", "instrumentId", "pickupType", "param"}, null until set.
    virtual Json::Value temporaryPreset() const = 0;
    virtual bool GetProfilingData(const std::string& instrumentId, int pickupType, Json::Value& out) const = 0;
    virtual void InitTempPresetInfo(const Json::Value& params) = 0;
    virtual bool SetTempPresetInfo(const std::string& presetId, const std::string& instrumentId, int pickupType,
                                   const Json::Value& params) = 0;
};

class GuitarModelingMgr : public IGuitarModelingState {
public:
    std::string presetId() const override { return currentPresetId; }
    void setPresetId(const std::string& id) override { currentPresetId = id; }
    Json::Value temporaryPreset() const override { return tempPreset; }
    // The profile of an instrument and pickup type: an entry of the profiling list with that
    // "instrumentId" and "pickupType"; its "data" is the array of numbers. False when none.
    bool GetProfilingData(const std::string& instrumentId, int pickupType, Json::Value& out) const override;
    void InitTempPresetInfo(const Json::Value& params) override;
    bool SetTempPresetInfo(const std::string& presetId, const std::string& instrumentId, int pickupType,
                           const Json::Value& params) override;

    std::string currentPresetId;
    Json::Value tempPreset; // null until set
    GuitarModelingFileSystem instrumentList{"InstrumentList.json", "InstrumentList"};
    GuitarModelingFileSystem profilingList{"ProfilingList.json", "ProfilingDataList"};
    GuitarModelingFileSystem presetList{"PresetList.json", "GuitarModelingPresetList"};
};
