#pragma once
// The cloud-service credential: one token for the process, kept enciphered in an owner-only
// file of the documents folder so that it survives a restart. The key is random per user and
// lives in its own owner-only file; nothing secret is built into the program, and the token never
// reaches the log.
#include <mutex>
#include <string>

namespace ov::commands {

class CumuloCredentialStore {
public:
  // The process-wide store, restored from the file on first use.
  static CumuloCredentialStore& instance();

  // A store on explicit files (tests; the process-wide one uses the product's folders).
  CumuloCredentialStore(std::string tokenPath, std::string keyPath);

  std::string token() const;
  // Sets the token; a non-empty one is also written to the file. False when that write failed.
  bool store(const std::string& token);
  // Deletes the file and empties the token.
  void remove();
  // Loads the token from the file; a file that does not decipher to an object with a "token"
  // is deleted with one error line.
  void restore();

  const std::string& tokenPath() const { return m_tokenPath; }
  // Writes any plain text enciphered as the credential file (tests of damaged files).
  bool writeEnciphered(const std::string& plain);

  // "5 Mar 2024 9:07:03pm" for a local time.
  static std::string createdOnText(int day, int month, int year, int hour, int minute, int second);

private:
  bool key(unsigned char out[32], bool create);
  std::string m_tokenPath, m_keyPath;
  mutable std::mutex m_lock;
  std::string m_token;
};

}  // namespace ov::commands
