#pragma once
// The preset menu of one library: banks in display order, favourites and the current preset.
// Reads and writes the root's "bank.json", keeps the user library complete against the factory
// library and reloads when the files changed on disk. Not locked: one thread at a time.
#include "presets/PresetFolders.h"

#include <deque>
#include <unordered_map>
#include <utility>

namespace ov {

class PresetMenuManager {
public:
  using BankMap = std::unordered_map<juce::Uuid, Bank, detail::hash<juce::Uuid>>;

  PresetMenuManager();
  PresetMenuManager(const PresetMenuManager&) = delete;
  PresetMenuManager& operator=(const PresetMenuManager&) = delete;

  // false: the user library ("GlobalPresets" in the documents folder); true: the factory
  // library ("HTML/RuvoDefaultPresets" in the bundle's resources).
  static juce::File getPath(bool factory);

  void load(bool factory);
  bool saveMeta() const;
  bool addBank(const juce::Uuid& uuid, const juce::String& name, const juce::String& userId, bool isFactory,
               bool isCloud, const juce::String& cloudId, const juce::String& syncTime);
  Bank* getBank(const juce::Uuid& uuid);
  const Bank* getBank(const juce::Uuid& uuid) const;
  // The preset, or none (logged) when no bank holds it.
  Preset* getPreset(const juce::Uuid& uuid) const;
  Bank* getOwnerBank(const juce::Uuid& presetUuid);
  const Bank* getOwnerBank(const juce::Uuid& presetUuid) const;
  bool removeBank(const juce::Uuid& uuid);
  bool addPresetToFavorite(const juce::Uuid& presetUuid);
  bool removePresetFromFavorite(const juce::Uuid& presetUuid);
  unsigned getCurrentBankOrder() const;
  Bank* getFirstBank();
  Preset* getCurrentPreset();
  void setCurrentPreset(const juce::Uuid& uuid);
  // Forgets the current preset when it is the one given (before that preset is destroyed).
  void forgetPreset(const juce::Uuid& uuid);
  bool isFavorite(const juce::Uuid& presetUuid) const;
  // Drops favourites whose preset no bank holds any more.
  void pruneFavorites();

  BankMap banks;
  std::deque<juce::Uuid> bankOrder;
  std::deque<std::pair<juce::Uuid, Preset*>> favorites;
  Preset* currentPreset = nullptr;
  juce::Time banksTime;

  // How many times load parsed "bank.json" (tests).
  int bankListReads = 0;

private:
  bool needsReload(bool factory) const;
  void repairFromFactory();
  Preset* findPreset(const juce::Uuid& uuid) const;
  // A bank list of the bank folders on disk (factory names where known).
  Json::Value rebuildBankList() const;
};

}  // namespace ov
