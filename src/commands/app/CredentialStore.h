#pragma once
// The cloud-service credential: one token for the process, kept in the desktop keyring where
// one answers, else enciphered in an owner-only file of the documents folder, so that it
// survives a restart. The file's key is random per user and lives in its own owner-only file;
// nothing secret is built into the program, and the token never reaches the log.
#include <memory>
#include <mutex>
#include <string>

#include "commands/app/Keyring.h"

namespace ov::commands {

class CumuloCredentialStore {
public:
  // The process-wide store, restored from the file on first use.
  static CumuloCredentialStore& instance();

  // A store on explicit files (tests; the process-wide one uses the product's folders).
  CumuloCredentialStore(std::string tokenPath, std::string keyPath);

  // The keyring to prefer over the file (none: the file only). Set before restore.
  void setKeyring(std::shared_ptr<ISecretKeyring> keyring);

  std::string token() const;
  // Sets the token; a non-empty one is also written to the file. False when that write failed.
  bool store(const std::string& token);
  // Deletes the file and empties the token.
  void remove();
  // Loads the token from the keyring, else from the file (which then moves into the keyring); a
  // file or keyring entry that does not give an object with a "token" is deleted with one error
  // line.
  void restore();

  const std::string& tokenPath() const { return m_tokenPath; }
  // Writes any plain text enciphered as the credential file (tests of damaged files).
  bool writeEnciphered(const std::string& plain);

  // "5 Mar 2024 9:07:03pm" for a local time.
  static std::string createdOnText(int day, int month, int year, int hour, int minute, int second);

private:
  bool key(unsigned char out[32], bool create);
  static bool tokenOf(const std::string& plain, std::string& token);
  std::shared_ptr<ISecretKeyring> m_keyring;
  std::string m_tokenPath, m_keyPath;
  mutable std::mutex m_lock;
  std::string m_token;
};

}  // namespace ov::commands
