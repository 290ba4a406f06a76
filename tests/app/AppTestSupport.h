#pragma once
// A temporary product root (OV_ROOT) and resources folder (OV_RESOURCES_DIR) for one test.
#include <juce_core/juce_core.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/Log.h"

namespace apptest {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void spit(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << s;
}

class TempRoot {
public:
  TempRoot() {
    char tmpl[] = "/tmp/ov_app_test_XXXXXX";
    root = mkdtemp(tmpl);
    res = root / "bundle" / "Resources";
    fs::create_directories(res / "HTML");
    save("OV_ROOT", oldRoot_, hadRoot_);
    save("OV_RESOURCES_DIR", oldRes_, hadRes_);
    setenv("OV_ROOT", (root / "home").c_str(), 1);
    setenv("OV_RESOURCES_DIR", res.c_str(), 1);
  }
  ~TempRoot() {
    restore("OV_ROOT", oldRoot_, hadRoot_);
    restore("OV_RESOURCES_DIR", oldRes_, hadRes_);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path home() const { return root / "home"; }
  fs::path docs() const { return home() / "Documents"; }

  fs::path root, res;

private:
  static void save(const char* n, std::string& v, bool& had) {
    const char* e = std::getenv(n);
    had = e != nullptr;
    if (e) v = e;
  }
  static void restore(const char* n, const std::string& v, bool had) {
    if (had)
      setenv(n, v.c_str(), 1);
    else
      unsetenv(n);
  }
  std::string oldRoot_, oldRes_;
  bool hadRoot_ = false, hadRes_ = false;
};

// Captures the records that reach the JUCE logger while no file logger is installed.
class CaptureLogger : public juce::Logger {
public:
  CaptureLogger() { juce::Logger::setCurrentLogger(this); }
  ~CaptureLogger() override { juce::Logger::setCurrentLogger(nullptr); }
  void logMessage(const juce::String& m) override {
    const juce::ScopedLock g(lock);
    lines.push_back(m.toStdString());
  }
  std::vector<std::string> lines;
  juce::CriticalSection lock;
};

// Sets the log mask for one scope.
class MaskGuard {
public:
  explicit MaskGuard(unsigned m) : old_(gDebugOutputManager.mask.load()) { gDebugOutputManager.mask = m; }
  ~MaskGuard() { gDebugOutputManager.mask = old_; }

private:
  unsigned old_;
};

struct KeyPair {
  std::string publicPem, privatePem;
};

// A fresh 1024-bit key pair; the product holds only public keys.
inline KeyPair makeKeyPair() {
  KeyPair kp;
  EVP_PKEY* key = EVP_RSA_gen(1024);
  BIO* pub = BIO_new(BIO_s_mem());
  BIO* priv = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(pub, key);
  PEM_write_bio_PrivateKey(priv, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* p = nullptr;
  long n = BIO_get_mem_data(pub, &p);
  kp.publicPem.assign(p, static_cast<size_t>(n));
  n = BIO_get_mem_data(priv, &p);
  kp.privatePem.assign(p, static_cast<size_t>(n));
  BIO_free(pub);
  BIO_free(priv);
  EVP_PKEY_free(key);
  return kp;
}

}  // namespace apptest
