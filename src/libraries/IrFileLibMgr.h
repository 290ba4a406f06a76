#pragma once
// The impulse-response library: a category list file, one folder per category holding its WAV
// files and an "IRList.json" naming them, mirrored in memory. The user library is read and
// written; the factory library in the bundle is only read.
#include <json/json.h>
#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/Observable.h"

// One list file held in memory: {rootKey: [entry, ...]}.
class IrListFileSystem {
public:
  IrListFileSystem(std::string fileName, std::string rootKey);
  virtual ~IrListFileSystem();
  IrListFileSystem(const IrListFileSystem&) = delete;
  IrListFileSystem& operator=(const IrListFileSystem&) = delete;

  // Takes ownership; the entry's index, or -1.
  virtual int add(Json::Value* entry);
  // Replaces the items by the file's content. A missing file changes nothing; a file that does
  // not parse is kept as it is and logged, the items stay, and writes are refused until it
  // parses again, so a broken file never empties the library.
  virtual bool loadFromFileSystem();
  virtual Json::Value serializedToJson();
  // Writes the file atomically; false when the write failed or the file on disk is unreadable.
  virtual bool updateListToFileSystem();
  void remove(int index);

  int count() const { return int(m_items.size()); }
  Json::Value* item(int index) const { return m_items.at(index); }
  bool writable() const { return !m_unreadable; }
  std::string fullPath() const;

  ObservableVector<Json::Value*> m_items;
  std::string m_fileName;
  std::string m_rootKey;
  std::string m_strLibPath;

protected:
  void clearItems();
  // Names that reach the file system are single path components; an entry that fails this is
  // left out of the list (and logged).
  virtual bool acceptLoaded(const Json::Value& entry) const { return true; }
  bool m_unreadable = false;
};

class IrFileCategoryList : public IrListFileSystem {
public:
  IrFileCategoryList();
  int add(Json::Value* entry) override;
  bool doesCategoryNameExist(const std::string& name);
  bool moveToNewCategory(int index, const std::string& newName);

protected:
  bool acceptLoaded(const Json::Value& entry) const override;
};

class IrFileList : public IrListFileSystem {
public:
  explicit IrFileList(std::string folderName);
  const std::string& folderName() const { return m_folderName; }
  void setFolderName(const std::string& folder);
  // Index of the first entry with this name, or -1.
  int indexOfName(const std::string& name) const;
  int indexOfUuid(const std::string& uuid) const;

protected:
  bool acceptLoaded(const Json::Value& entry) const override;

private:
  std::string m_folderName;
};

class IrFileLibMgr {
public:
  struct PropertyNames {
    static const std::string IR_CATEGORY_NAME;
    static const std::string IR_CATEGORY_FOLDER;
    static const std::string IR_DISPLAY_ORDER;
    static const std::string IR_LIST_ROOT_NAME;
    static const std::string IR_FILE_NAME;
    static const std::string IR_FILE_UUID;
    static const std::string IR_IS_NEW;
    static const std::string IR_LIBRARY_FOLDER_NAME;
    static const std::string IR_LIBRARY_BUNDLE_FOLDER_NAME;
    static const std::string IR_LIBRARY_CATEGORY_LIST_FILE_NAME;
    static const std::string IR_LIBRARY_IR_LIST_FILE_NAME;
    static const std::string IR_LIBRARY_VERSION_FILE_NAME;
    static const std::string PREVIOUS_IMPORT_IR_FOLDER_PATH;
  };
  static constexpr const char* kCategoryRootKey = "IrFileCategory";
  static constexpr const char* kDefaultLibraryFolder = "FactoryDefaultIRLib";

  IrFileLibMgr();
  ~IrFileLibMgr();
  IrFileLibMgr(const IrFileLibMgr&) = delete;
  IrFileLibMgr& operator=(const IrFileLibMgr&) = delete;

  void loadInitDataFromFileSystem(bool isFactory);
  Json::Value getIrCategoryList();
  Json::Value getIrFileList(int categoryIndex);
  bool updateListToFileSystem(int categoryIndex);
  int AddMultipleFile(int categoryIndex, const juce::Array<juce::File>& files);
  std::string getIrFileFullPathByUuid(const std::string& uuid);
  bool setCurrentIrFileIndexInfoByFileName(const std::string& name);
  Json::Value getCurrentIrFileIndexInfo();
  int addCategory(const std::string& name);
  bool renameCategory(int categoryIndex, const std::string& newName);
  bool removeCategory(int categoryIndex);
  void removeIrFileByName(int categoryIndex, const std::string& fileName);

  // Used by the commands that read or edit more than one thing at once.
  int categoryCount();
  std::string categoryFolder(int categoryIndex);  // "" outside the list
  std::string libraryPath();
  bool isFactory() const { return m_isFactory; }
  // Sets "is_new" false on the entry with this uuid and writes its list; false when none.
  bool markSeen(const std::string& uuid);
  // Makes the entry with this uuid the current one; false when the user library lacks it.
  bool setCurrentByUuid(const std::string& uuid);
  // Removes the entry with this uuid and writes its list; false when none.
  bool removeEntryByUuid(const std::string& uuid);
  // Brings the category list in line with the disk (the page's "loadFromDisk").
  void syncCategoriesWithDisk();
  // Every operation takes this lock; commands that combine several take it around them.
  std::recursive_mutex& mutex() { return m_mutex; }

  IrFileCategoryList m_categoryList;

private:
  IrFileList* listOf(const std::string& folder);
  void deleteLists();

  std::recursive_mutex m_mutex;
  std::string m_currentName;
  std::string m_currentUuid;
  int m_currentCategory = -1;
  std::map<std::string, std::unique_ptr<IrFileList>> m_lists;
  std::string m_libPath;
  bool m_isFactory = false;
};
