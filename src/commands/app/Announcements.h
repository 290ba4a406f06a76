#pragma once
// Public announcements: the last list the back end published, the users' read marks and the
// pop-up switch, in one state file that every instance of the user shares.
#include <json/json.h>

#include <mutex>
#include <string>

namespace ov::commands {

class Announcements {
public:
  explicit Announcements(std::string statePath) : m_path(std::move(statePath)) {}

  // The resource of the announcement request for a locale (percent-encoded as a query value).
  static std::string resourceFor(const std::string& locale);
  // The fetch result for a parsed answer: stores a changed list (by its MD5) and filters it by
  // kind (1 all, 2 unread by the user, else none). A failed write gives {"is_success": false}.
  Json::Value update(const Json::Value& answer, int kind, const std::string& userId);
  bool setRead(const std::string& paId, const std::string& userId);
  bool setPopUp(bool enable);
  bool popUp();
  // How many times the state file was written (tests).
  int writes() const { return m_writes; }
  const std::string& path() const { return m_path; }

  static std::string md5Hex(const std::string& text);

private:
  bool read(Json::Value& out);
  bool write(const Json::Value& state);
  std::string m_path;
  std::mutex m_lock;
  int m_writes = 0;
};

}  // namespace ov::commands
