/*
 * Maps cab numbers to picture paths, with the position in a name table as the key. The
 * first-generation lookup indexes its array directly, while the others build a vector of finished
 * paths on their first call and read it through rowOf. A number without a picture gives an empty
 * string. The order of the names is therefore part of the contract: inserting or moving one
 * changes the picture of every number it shifts.
 */
#include <mutex>
#include <vector>

#include "app/AmpHelpers.h"
#include "app/Log.h"

namespace {

const char* const kBase = "images/SigPath/Cab/CabTypes/";

// These 30 names are numbers 0 to 29 in both generations. The bound in getCabIconData is written
// out as 30 and must change with the table.
const char* const kGen1[] = {"Studio",       "65Deluxe",      "TweedDeluxe", "Match",      "JC120",
                             "Twin",         "AC30",          "DrZ",         "Bassman",    "Orange",
                             "Marshall",     "Bogner",        "Hiwatt",      "Rect",       "5150",
                             "Acoustic",     "Acoustic1",     "RedHead",     "GK700",      "SVT",
                             "SuperBassman", "65DeluxeReverb", "66Bassman",  "VibroKing",  "1965A",
                             "VHT212",       "Orange212",     "RandallThrasher", "Soldano412", "Engl"};
const char* const kGen2Extra[] = {"BluesLux",   "HotRod",        "VibroLux",   "SoloStar",     "BigBass",
                                  "BassGKCX",   "BassSuperbDuo", "BassGKNeo",  "British900",   "HiwayFane",
                                  "Rectifier",  "BritishCarbon", "MetalV",     "BritishG12V",  "BassSuperbSix",
                                  "BassSuperbEight"};
const char* const kSpeakers[] = {"G12M-Greenback", "G12H-75-Creamback", "G12M-65-Creamback", "G12-65",
                                 "Vintage30",      "CelestionBlue",     "Neo-Creamback",     "G12H-150-Redback",
                                 "G12H-Anniversary", "A-Type"};
const char* const kKorvex[] = {"VurevuDazuda",   "Zaderod",        "ZozoziDirodeze", "BlackFace",    "SorvikArch",
                               "Treadplate",     "ACChime",        "JCClean",        "MatchDC",      "BritishBreaker",
                               "BritishLead800", "RetroSonicSampler", "InsaneIII",   "BE101",        "SLO",
                               "PlexiLead",      "BritishRock",    "BoogieIV"};

std::string cabPath(const char* name) { return std::string(kBase) + "BlockControlPanel.cab." + name + ".png"; }

std::string rowOf(const std::vector<std::string>& t, int i) {
  return (i >= 0 && i < static_cast<int>(t.size())) ? t[static_cast<size_t>(i)] : std::string();
}

}  // namespace

std::string ZemaAmpHelper::getCabIconData(int index) {
  OVLOG(4, "cabType = %d", index);
  // 98 and 99 lie outside the table, so they must be handled before the range check, which would
  // return an empty string. They share the pictures of 20 and 16.
  if (index == 98) return cabPath("SuperBassman");
  if (index == 99) return cabPath("Acoustic1");
  if (index < 0 || index >= 30) return {};
  return cabPath(kGen1[index]);
}

std::string ZemaAmp2Helper::GetCab2IconData(int index) {
  static const std::vector<std::string> table = [] {
    std::vector<std::string> t;
    for (const char* n : kGen1) t.push_back(cabPath(n));
    for (const char* n : kGen2Extra) t.push_back(cabPath(n));
    // The 30 shared names take 0 to 29 and the 16 extra ones 30 to 45; these six rows fill 46 to
    // 51 with the picture of number 24.
    for (int i = 0; i < 6; ++i) t.push_back(cabPath("1965A"));
    return t;
  }();
  return rowOf(table, index);
}

std::string ZemaAmp2Helper::GetCab2CelestionIconData(int index) {
  static const std::vector<std::string> table = [] {
    std::vector<std::string> t{cabPath("Studio")};
    // Row 0 is a plain cab, then each speaker covers three rows: 1 to 3 give speaker 0, 4 gives
    // speaker 1, and 30 gives 29 / 3 = 9, the last.
    for (int r = 1; r <= 30; ++r)
      t.push_back(std::string(kBase) + "Celestion/BlockControlPanel.Cab." + kSpeakers[(r - 1) / 3] + ".png");
    return t;
  }();
  return rowOf(table, index);
}

std::string ZemaAmp2Helper::GetKorvexCabIconData(int index) {
  static const std::vector<std::string> table = [] {
    std::vector<std::string> t;
    for (const char* n : kKorvex) t.push_back(cabPath(n));
    return t;
  }();
  return rowOf(table, index);
}
