#pragma once
// The desktop's file browser and trash, reached without a shell.
#include <string>

namespace ov::libraries {

// Opens the folder (or a file's folder) in the file browser through xdg-open with the path as
// its one argument; false when nothing exists there or the program cannot be started.
bool revealInFileBrowser(const std::string& path);

// Moves a file into the user's trash as the freedesktop trash describes it (files/ and a
// .trashinfo in info/ under the data folder's "Trash"); false when it could not be moved.
bool moveToTrash(const std::string& path);

}  // namespace ov::libraries
