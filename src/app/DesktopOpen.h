#pragma once
#include <string>

namespace ov {

// Hands a file or folder to the desktop's opener (`xdg-open`) as one argument, never through a
// shell; a path with control characters is refused. The child is reaped by a small detached
// thread that holds nothing but its id. False when the opener could not be started.
bool openWithDesktop(const std::string& target);

} // namespace ov
