#pragma once
// Owner-only files for secrets: written whole to an owner-only temporary sibling, synced and
// renamed over the old file, so a crash mid-write leaves the old file and no reader ever sees a
// wider mode.
#include <string>

namespace ov::commands {

bool writePrivateFile(const std::string& path, const std::string& bytes);
// True when the whole file was read.
bool readPrivateFile(const std::string& path, std::string& out);

}  // namespace ov::commands
