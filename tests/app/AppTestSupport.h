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
#include "support/TempRoot.h"

namespace apptest {

namespace fs = std::filesystem;

using ovtest::slurp;
using ovtest::spit;
using ovtest::TempRoot;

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
