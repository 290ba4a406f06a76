// Works on the preset library in a loop until it is killed: the kill test's child. Modes:
//   save     rewrites documents, metas, bank and preset lists of the user library
//   upgrade  runs the factory upgrade
//   install  merges a prepared converted bank into the user library
#include "presets/FactoryUpgrade.h"
#include "presets/PresetMenuManager.h"
#include "presets/PresetMigration.h"

#include "app/ProductHelper.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string mode = argv[1];
  std::printf("ready\n");
  std::fflush(stdout);
  for (unsigned i = 0;; ++i) {
    if (mode == "save") {
      ov::PresetMenuManager menu;
      menu.load(false);
      for (const juce::Uuid& b : menu.bankOrder) {
        ov::Bank* bank = menu.getBank(b);
        if (!bank) continue;
        for (const juce::Uuid& p : bank->order) {
          ov::Preset& preset = bank->presets.at(p);
          preset.modifiedTime = juce::Time::getCurrentTime();
          preset.saveMeta();
          Json::Value doc;
          doc["name"] = preset.name.toStdString();
          doc["bpm"] = int(i % 200);
          ProductHelper::writeDataToFile(doc.toStyledString(), preset.getFile(ov::Preset::Data).getFullPathName().toStdString());
        }
        if (bank->order.size() > 1) ov::detail::updateOrder(bank->order, 0, 1);
        bank->saveMeta();
      }
      if (menu.bankOrder.size() > 1) ov::detail::updateOrder(menu.bankOrder, 0, 1);
      menu.saveMeta();
    } else if (mode == "upgrade") {
      ov::runFactoryUpgrade();
    } else if (mode == "install") {
      PresetMigrationNativeCommandHandler::PresetMigrationImp imp;
      const fs::path temp = PresetMigrationHelper::MigrationTempPath();
      const std::string source = std::getenv("KILLEE_CONVERTED");
      std::error_code ec;
      fs::remove_all(temp, ec);
      fs::create_directories(temp.parent_path(), ec);
      fs::copy(source, temp, fs::copy_options::recursive, ec);
      imp.install();
      // Undo so the next round installs again.
      ov::PresetMenuManager menu;
      menu.load(false);
      for (const auto& e : fs::directory_iterator(source))
        if (e.is_directory()) menu.removeBank(ov::toUuid(e.path().filename().string()));
    } else {
      return 2;
    }
  }
}
