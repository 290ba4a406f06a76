#pragma once
// The user's list files (effects, amps, pedals, cabinets): read with a missing file told apart
// from one that does not parse, which is kept aside rather than overwritten.
#include <json/json.h>

#include <string>

namespace ov::commands {

enum class ListRead { Missing, Parsed, Broken };

// Reads path; Broken leaves out null. Nothing is renamed here.
ListRead readListFile(const std::string& path, Json::Value& out);
// Renames a file that does not parse to a sibling "<name>.broken-<ms>" and logs it; false when
// it could not be moved.
bool keepAside(const std::string& path);
// Reads for a command that will write the file back: a broken file is kept aside and the read
// fails (false), so that the user's lists are never replaced by an empty document.
bool readForUpdate(const std::string& path, Json::Value& out);
// The documents folder's list file of that name.
std::string userListPath(const std::string& name);

}  // namespace ov::commands
