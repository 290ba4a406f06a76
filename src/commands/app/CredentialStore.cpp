#include "commands/app/CredentialStore.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"
#include "app/ZemaZa2Helper.h"
#include "commands/app/PrivateFile.h"

namespace ov::commands {

namespace {
constexpr char kMagic[4] = {'O', 'V', 'C', '1'};
constexpr size_t kIv = 12, kTag = 16;

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// AES-256-GCM: magic, IV, cipher text, tag.
bool encipher(const unsigned char* key, const std::string& plain, std::string& out) {
  unsigned char iv[kIv];
  if (RAND_bytes(iv, kIv) != 1) return false;
  Ctx c(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!c || EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, key, iv) != 1) return false;
  std::string cipher(plain.size() + 16, '\0');
  int n = 0, m = 0;
  if (EVP_EncryptUpdate(c.get(), reinterpret_cast<unsigned char*>(cipher.data()), &n,
                        reinterpret_cast<const unsigned char*>(plain.data()), int(plain.size())) != 1)
    return false;
  if (EVP_EncryptFinal_ex(c.get(), reinterpret_cast<unsigned char*>(cipher.data()) + n, &m) != 1) return false;
  cipher.resize(size_t(n + m));
  unsigned char tag[kTag];
  if (EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, kTag, tag) != 1) return false;
  out.assign(kMagic, 4);
  out.append(reinterpret_cast<char*>(iv), kIv);
  out += cipher;
  out.append(reinterpret_cast<char*>(tag), kTag);
  return true;
}

bool decipher(const unsigned char* key, const std::string& in, std::string& plain) {
  if (in.size() < 4 + kIv + kTag || in.compare(0, 4, kMagic, 4) != 0) return false;
  const auto* iv = reinterpret_cast<const unsigned char*>(in.data() + 4);
  const size_t len = in.size() - 4 - kIv - kTag;
  const auto* data = reinterpret_cast<const unsigned char*>(in.data() + 4 + kIv);
  unsigned char tag[kTag];
  std::copy_n(in.data() + 4 + kIv + len, kTag, reinterpret_cast<char*>(tag));
  Ctx c(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!c || EVP_DecryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, key, iv) != 1) return false;
  std::string out(len + 16, '\0');
  int n = 0, m = 0;
  if (EVP_DecryptUpdate(c.get(), reinterpret_cast<unsigned char*>(out.data()), &n, data, int(len)) != 1) return false;
  if (EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag) != 1) return false;
  if (EVP_DecryptFinal_ex(c.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &m) != 1) return false;
  out.resize(size_t(n + m));
  plain.swap(out);
  return true;
}
}  // namespace

CumuloCredentialStore& CumuloCredentialStore::instance() {
  static CumuloCredentialStore* s = [] {
    ZemaZa2Helper h;
    auto* store = new CumuloCredentialStore(ProductHelper::pathConcatV2(h.docPath(), {".jwt_token"}),
                                            ProductHelper::pathConcatV2(h.appDataPath(), {".jwt_key"}));
    store->setKeyring(makeDesktopKeyring());
    store->restore();
    return store;
  }();
  return *s;
}

CumuloCredentialStore::CumuloCredentialStore(std::string tokenPath, std::string keyPath)
    : m_tokenPath(std::move(tokenPath)), m_keyPath(std::move(keyPath)) {}

void CumuloCredentialStore::setKeyring(std::shared_ptr<ISecretKeyring> keyring) {
  std::lock_guard<std::mutex> g(m_lock);
  m_keyring = std::move(keyring);
}

bool CumuloCredentialStore::tokenOf(const std::string& plain, std::string& token) {
  Json::Value doc;
  if (!json::parseQuiet(plain, doc) || !doc.isObject() || !doc.isMember("token") || !doc["token"].isString()) return false;
  token = doc["token"].asString();
  return true;
}

std::string CumuloCredentialStore::token() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_token;
}

bool CumuloCredentialStore::key(unsigned char out[32], bool create) {
  std::string bytes;
  if (readPrivateFile(m_keyPath, bytes) && bytes.size() == 32) {
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(out));
    return true;
  }
  if (!create || RAND_bytes(out, 32) != 1) return false;
  return writePrivateFile(m_keyPath, std::string(reinterpret_cast<char*>(out), 32));
}

std::string CumuloCredentialStore::createdOnText(int day, int month, int year, int hour, int minute, int second) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int h12 = hour % 12 == 0 ? 12 : hour % 12;
  char text[64];
  std::snprintf(text, sizeof text, "%d %s %d %d:%02d:%02d%s", day, kMonths[(month + 11) % 12], year, h12, minute,
                second, hour < 12 ? "am" : "pm");
  return text;
}

bool CumuloCredentialStore::store(const std::string& token) {
  OVLOG(OV_LOG_FUNC_FLOW, "--->\t%s", "storeJwtTokenInLocal");
  std::lock_guard<std::mutex> g(m_lock);
  m_token = token;
  bool ok = true;
  if (token.empty()) {
    OVLOG(OV_LOG_ERR, "Failed to save empty JWT token in local");
  } else {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    Json::Value doc(Json::objectValue);
    doc["created_on"] = createdOnText(t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    doc["token"] = token;
    if (m_keyring && m_keyring->store(doc.toStyledString())) {
      // The keyring holds it now; no copy stays on disk.
      ::unlink(m_tokenPath.c_str());
    } else {
      unsigned char k[32];
      std::string bytes;
      // The old file stays until the new one replaces it whole.
      ok = key(k, true) && encipher(k, doc.toStyledString(), bytes) && writePrivateFile(m_tokenPath, bytes);
      if (!ok) OVLOG(OV_LOG_ERR, "Failed to save the credential in local");
    }
  }
  OVLOG(OV_LOG_FUNC_FLOW, "<---\t%s", "storeJwtTokenInLocal");
  return ok;
}

bool CumuloCredentialStore::writeEnciphered(const std::string& plain) {
  unsigned char k[32];
  std::string bytes;
  return key(k, true) && encipher(k, plain, bytes) && writePrivateFile(m_tokenPath, bytes);
}

void CumuloCredentialStore::remove() {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_keyring) m_keyring->clear();
  if (::unlink(m_tokenPath.c_str()) != 0 && errno != ENOENT)
    OVLOG(OV_LOG_ERR, "Failed to delete the stored credential");
  m_token.clear();
}

void CumuloCredentialStore::restore() {
  OVLOG(OV_LOG_FUNC_FLOW, "--->\t%s", "restoreJwtTokenFromLocal");
  std::shared_ptr<ISecretKeyring> keyring;
  {
    std::lock_guard<std::mutex> g(m_lock);
    keyring = m_keyring;
  }
  std::string token;
  bool found = false;
  if (keyring) {
    if (const auto kept = keyring->lookup()) {
      found = tokenOf(*kept, token);
      if (!found) {
        keyring->clear();
        OVLOG(OV_LOG_ERR, "Failed to restore the credential from the keyring, the entry was removed");
      }
    }
  }
  if (!found && ProductHelper::fileExistsAtPath(m_tokenPath)) {
    std::string bytes, plain;
    unsigned char k[32];
    found = readPrivateFile(m_tokenPath, bytes) && key(k, false) && decipher(k, bytes, plain) && tokenOf(plain, token);
    if (!found) {
      remove();
      OVLOG(OV_LOG_ERR, "Failed to restore the credential from local, the file was removed");
    } else if (keyring && keyring->store(plain)) {
      ::unlink(m_tokenPath.c_str());  // moved into the keyring
    }
  }
  if (found) {
    std::lock_guard<std::mutex> g(m_lock);
    m_token = token;
  }
  OVLOG(OV_LOG_FUNC_FLOW, "<---\t%s", "restoreJwtTokenFromLocal");
}

}  // namespace ov::commands
