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

class GuitarModelingMgr {
public:
    // The profile of an instrument and pickup type: an entry of the profiling list with that
    // "instrumentId" and "pickupType"; its "data" is the array of numbers. False when none.
    bool GetProfilingData(const std::string& instrumentId, int pickupType, Json::Value& out) const;
    void InitTempPresetInfo(const Json::Value& params);
    bool SetTempPresetInfo(const std::string& presetId, const std::string& instrumentId, int pickupType,
                           const Json::Value& params);

    std::string currentPresetId;
    Json::Value tempPreset; // null until set
    GuitarModelingFileSystem instrumentList{"InstrumentList.json", "InstrumentList"};
    GuitarModelingFileSystem profilingList{"ProfilingList.json", "ProfilingDataList"};
    GuitarModelingFileSystem presetList{"PresetList.json", "GuitarModelingPresetList"};
};
