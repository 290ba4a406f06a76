#pragma once
// The cabinet list and the user's favourite cabinets, under the handler key "Cab".
#include "commands/NativeCommandHandler.h"

namespace ov::commands {

class CabNativeCommandHandler : public NativeCommandHandler {
public:
  CabNativeCommandHandler();
  juce::AudioProcessor* processor = nullptr;  // given by the editor; neither command uses it

  void GetAllCabList(NativeContext& ctx);
  void SetFavoriteCab(NativeContext& ctx);

  // The bundle's list, and the user's copy that holds the marks (read first).
  static std::string bundleListPath();
  static std::string userListPath();
};

}  // namespace ov::commands
