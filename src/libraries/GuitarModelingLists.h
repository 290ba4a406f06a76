#pragma once
// The guitar-modelling lists on disk (instruments, their profiles, guitar-modelling presets), each
// one JSON file in the module-preset folder's "zema.guitarmodeling", mirrored in memory; and the
// manager that keeps the three consistent and holds the temporary preset.
//
// A list file that does not parse is logged and left as it is: the list keeps the entries it
// had, and writes are refused until the file parses again, so a broken file never empties a list.
#include <json/json.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

#include "engine/Observable.h"

namespace ov::libraries {

class GuitarModelingFileSystem {
public:
  GuitarModelingFileSystem();
  virtual ~GuitarModelingFileSystem();
  GuitarModelingFileSystem(const GuitarModelingFileSystem&) = delete;
  GuitarModelingFileSystem& operator=(const GuitarModelingFileSystem&) = delete;

  void setFile(std::string fileName, std::string rootKey);
  // Appends the file's entries; false when the file is missing or does not parse.
  virtual bool loadFromFileSystem();
  // Replaces the entries by the file's; a file that does not parse changes nothing.
  virtual bool reloadFromFileSystem();
  virtual Json::Value serializedToJson();
  // True when the file's modification time is the one this instance last read or wrote.
  virtual bool validateFileSystemTimeStamp();
  // Writes the list atomically; false when the write failed or the file on disk does not parse.
  virtual bool updateListToFileSystem();

  std::string path() const;
  int count() const { return int(m_items.size()); }
  Json::Value* at(int i) const { return m_items.at(i); }
  void clear();
  bool writable() const { return !m_unreadable; }
  int64_t timeStamp() const { return m_timeStamp; }

  ObservableVector<Json::Value*> m_items;
  std::string m_fileName;
  std::string m_rootKey;

private:
  bool parse(Json::Value& array);
  int64_t fileTime() const;

  juce::ReadWriteLock m_lock;
  int64_t m_timeStamp = 0;
  bool m_unreadable = false;
};

class InstrumentList : public GuitarModelingFileSystem {
public:
  std::string GetNickName(const std::string& instrumentId);
  // The first entry of this instrument, or null.
  Json::Value* find(const std::string& instrumentId);
};

class ProfilingList : public GuitarModelingFileSystem {
public:
  Json::Value GetProfilingData(const std::string& instrumentId, int id);
  void RemoveProfilingData(const std::string& instrumentId, int id);
  Json::Value* find(const std::string& instrumentId);
};

class GuitarModelingPresetFileList : public GuitarModelingFileSystem {};

class GuitarModelingMgr {
public:
  struct PropertyNames {
    static const std::string INSTRUMENT_LIST_ROOT_NAME;
    static const std::string INSTRUMENT_UUID;
    static const std::string INSTRUMENT_NICK_NAME;
    static const std::string INSTRUMENT_TYPE;
    static const std::string INSTRUMENT_BODY;
    static const std::string INSTRUMENT_PICKUP_LIST;
    static const std::string INSTRUMENT_PROFILING_LIST;
    static const std::string INSTRUMENT_PROFILING_DATA_LIST_ROOT_NAME;
    static const std::string INSTRUMENT_PROFILING_BINARY_PARAM_NAME;
    static const std::string INSTRUMENT_PROFILING_PARAM_DATA_ID;
    static const std::string INSTRUMENT_PROFILING_PARAM_VALUE_ID;
    static const std::string PRESET_FILE_LIST_ROOT_NAME;
    static const std::string PRESET_UUID;
    static const std::string PRESET_NAME;
    static const std::string PRESET_PARAM_ROOT_NAME;
    static const std::string PRESET_PICKUP_TYPE;
    static const std::string ENABLE_SKIP_INSTRUCTION_PAGE_STATUS;
    static const std::string MODULE_PRESET_FOLDER_NAME;
  };

  // Sets the three lists' files.
  GuitarModelingMgr();

  void AddProfilingData(const std::string& instrumentId, int id, const Json::Value& data);
  bool GetProfilingData(const std::string& instrumentId, int id, Json::Value& out);
  void DeleteProfilingData(const std::string& instrumentId, int id);
  bool SetTempPresetInfo(const std::string& presetId, const std::string& instrumentId, int pickupType,
                         const Json::Value& param);
  void InitTempPresetInfo(const Json::Value& param);
  // Loads the three lists in order (start-up).
  void loadAll();
  // Reloads each list whose file changed since this instance read or wrote it (focus gain).
  void reloadChanged();

  std::string m_currentPresetId;
  Json::Value m_tempPreset;
  InstrumentList m_instrumentList;
  ProfilingList m_profilingList;
  GuitarModelingPresetFileList m_presetList;
};

}  // namespace ov::libraries
