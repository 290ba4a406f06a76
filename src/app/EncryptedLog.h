#pragma once
// The log file writer: every message is cut into pieces of at most 117 bytes and each piece is
// stored as one 128-byte RSA block (PKCS#1 v1.5, 1024-bit public key). Only the public key is
// part of the program; the private key and the reader (tools/logdecrypt) are outside it.
#include <juce_core/juce_core.h>

#include <string>

namespace juce {
// PEM "PUBLIC KEY" block (SubjectPublicKeyInfo) of the log key, 1024-bit modulus.
extern const char* const pub_rsa;
}  // namespace juce

namespace ov {

class EncryptedFileLogger : public juce::Logger {
public:
  static constexpr int kPieceBytes = 117;
  static constexpr int kBlockBytes = 128;

  // As juce::FileLogger: trims a file larger than maxInitialFileSize to its tail (whole blocks),
  // creates the file with its folders and writes the welcome text, all encrypted.
  EncryptedFileLogger(const juce::File& file, const juce::String& welcomeMessage,
                      juce::int64 maxInitialFileSize, const std::string& publicKeyPem = juce::pub_rsa);
  ~EncryptedFileLogger() override;

  void logMessage(const juce::String& message) override;
  const juce::File& getLogFile() const noexcept { return file_; }
  bool hasKey() const noexcept { return key_ != nullptr; }

private:
  void writePiece(const unsigned char* data, size_t size);

  juce::File file_;
  juce::CriticalSection lock_;
  void* key_ = nullptr;  // EVP_PKEY*
};

// Decrypts a log file's blocks with a private key (PEM) and joins the pieces. Blocks that do
// not decrypt are counted in badBlocks and skipped. False when the key does not parse.
bool decryptLogBytes(const std::string& fileBytes, const std::string& privateKeyPem, std::string& text,
                     int* badBlocks = nullptr);

}  // namespace ov
