/*
 * Starts the desktop's opener as a child process and returns at once, leaving the wait to a
 * background thread.
 */
#include "app/DesktopOpen.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace ov {

bool openWithDesktop(const std::string& target) {
    if (target.empty()) return false;
    for (unsigned char c : target)
        if (c < 0x20 || c == 0x7f) return false;
    std::string prog = "xdg-open", arg = target;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    std::thread([pid] {
        int st = 0;
        ::waitpid(pid, &st, 0);
    }).detach();
    // True means the child was started; its exit status is discarded.
    return true;
}

} // namespace ov
