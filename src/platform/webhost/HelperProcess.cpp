/*
 * Starts a child process with its stdin and stdout tied to this object, then trades newline-ended
 * text with it. The constructor spawns the child, writes the URL line and starts a reader thread
 * that cuts the output into lines for onLine. Commands go out on the caller's thread through
 * writeLine, and ended_ is how the reader tells that side the output is over. The destructor reaps
 * the child before joining the reader, because the reader stops only when the pipe closes.
 */
#include "platform/webhost/HelperProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/Log.h"

extern char** environ;

namespace ov::webhost {

HelperProcess::HelperProcess(const std::string& path, const std::vector<std::string>& args, const std::string& url,
                             std::function<void(const std::string&)> onLine, std::function<void()> onEnd) {
  // The helper's stdin is a socket so that writing to a helper that has gone raises no SIGPIPE
  // in the host (MSG_NOSIGNAL); its stdout is a plain pipe.
  int in[2], out[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // dup2 clears close-on-exec on the copies, so the child keeps just 0 and 1 of these descriptors;
  // the originals vanish at exec.
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::vector<std::string> all = {path, "--url-stdin"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(out[0]);
    OVLOG(OV_LOG_ERR, "page helper could not start: %s", std::strerror(rc));
    ended_ = true;
    if (onEnd) onEnd();
    return;
  }
  // These are set before the thread starts, since the reader uses fromChild_ without a lock.
  pid_ = pid;
  toChild_ = in[1];
  fromChild_ = out[0];
  if (!writeLine("URL " + url)) OVLOG(OV_LOG_ERR, "page helper did not take its page");
  reader_ = std::thread([this, onLine = std::move(onLine), onEnd = std::move(onEnd)] {
    std::string buf;
    char tmp[512];
    for (;;) {
      const ssize_t r = ::read(fromChild_, tmp, sizeof tmp);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      buf.append(tmp, static_cast<size_t>(r));
      size_t nl;
      // A read may end mid-line: "ab\ncd" then "e\n" yields "ab" and "cde".
      while ((nl = buf.find('\n')) != std::string::npos) {
        const std::string l = buf.substr(0, nl);
        buf.erase(0, nl + 1);
        if (onLine) onLine(l);
      }
      if (buf.size() > (1u << 20)) buf.clear();  // a helper gone wrong cannot grow this
    }
    ended_ = true;
    if (onEnd) onEnd();
  });
}

bool HelperProcess::writeLine(const std::string& line) {
  if (toChild_ < 0) return false;
  const std::string l = line + "\n";
  size_t done = 0;
  while (done < l.size()) {
    // A stream socket may take only part of the line, so done marks where the next send resumes.
    const ssize_t w = ::send(toChild_, l.data() + done, l.size() - done, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

bool HelperProcess::send(const std::string& line) {
  // An embedded line break would reach the helper as two commands.
  if (ended_ || line.find('\n') != std::string::npos) return false;
  return writeLine(line);
}

HelperProcess::~HelperProcess() {
  if (pid_ > 0) {
    if (toChild_ >= 0) {
      writeLine("quit");
      ::close(toChild_);
    }
    int status = 0;
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {  // up to 2 s, then it is ended
      if (::waitpid(pid_, &status, WNOHANG) == pid_) gone = true;
      else ::usleep(20000);
    }
    if (!gone) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  // Joining first keeps fromChild_ open while the reader may still use it. The callbacks run on
  // that thread, so they must not destroy this object.
  if (reader_.joinable()) reader_.join();
  if (fromChild_ >= 0) ::close(fromChild_);
}

}  // namespace ov::webhost
