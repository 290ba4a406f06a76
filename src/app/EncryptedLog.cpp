/*
 * Turns log text into a file of independent fixed-size RSA blocks, and such a file back into text.
 * Each message enters through logMessage, which holds the lock while writePiece encrypts and
 * appends it piece by piece. No block depends on another, so a reader can start at any block
 * boundary.
 */
#include "app/EncryptedLog.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace ov {
namespace {

EVP_PKEY* readPublicKey(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return nullptr;
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return key;
}

// Keeps whole blocks of the file's tail so that the block grid stays intact.
void trimToTail(const juce::File& f, juce::int64 maxSize) {
  const juce::int64 size = f.getSize();
  if (maxSize <= 0 || size <= maxSize) return;
  // Rounds the limit down to whole blocks: a limit of 1000 keeps 7 * 128 = 896 bytes.
  const juce::int64 keep = (maxSize / EncryptedFileLogger::kBlockBytes) * EncryptedFileLogger::kBlockBytes;
  juce::MemoryBlock tail;
  {
    juce::FileInputStream in(f);
    if (!in.openedOk()) return;
    in.setPosition(size - keep);
    tail.setSize(static_cast<size_t>(keep));
    if (in.read(tail.getData(), static_cast<int>(keep)) != static_cast<int>(keep)) return;
  }
  // The tail goes to a temporary file first, so a failed write leaves the old log in place.
  juce::TemporaryFile tmp(f);
  if (tmp.getFile().replaceWithData(tail.getData(), tail.getSize())) tmp.overwriteTargetFileWithTemporary();
}

}  // namespace

EncryptedFileLogger::EncryptedFileLogger(const juce::File& file, const juce::String& welcomeMessage,
                                         juce::int64 maxInitialFileSize, const std::string& publicKeyPem)
    : file_(file), key_(readPublicKey(publicKeyPem)) {
  // Trimming comes before the first logMessage, so the welcome text lands after the kept tail.
  if (maxInitialFileSize > 0) trimToTail(file_, maxInitialFileSize);
  if (!file_.exists()) file_.create();
  juce::String welcome;
  welcome << juce::newLine << "**********************************************************" << juce::newLine
          << welcomeMessage << juce::newLine << "Log started: " << juce::Time::getCurrentTime().toString(true, true)
          << juce::newLine;
  logMessage(welcome);
}

EncryptedFileLogger::~EncryptedFileLogger() {
  const juce::ScopedLock g(lock_);
  EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
  key_ = nullptr;
}

void EncryptedFileLogger::writePiece(const unsigned char* data, size_t size) {
  auto* key = static_cast<EVP_PKEY*>(key_);
  // Without a parsed key the piece is dropped; text is not written in the clear instead.
  if (!key) return;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  if (!ctx) return;
  unsigned char out[512];
  size_t outLen = sizeof out;
  const bool ok = EVP_PKEY_encrypt_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
                  EVP_PKEY_encrypt(ctx, out, &outLen, data, size) > 0;
  EVP_PKEY_CTX_free(ctx);
  // A key of another size gives another block length, for example 256 bytes for 2048 bits. Such
  // output is dropped, since decryptLogBytes finds blocks purely by their 128-byte position.
  if (!ok || outLen != static_cast<size_t>(kBlockBytes)) return;
  const std::string path = file_.getFullPathName().toStdString();
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const ssize_t n = ::write(fd, out, outLen);
  (void)n;
  ::close(fd);
}

void EncryptedFileLogger::logMessage(const juce::String& message) {
  const juce::ScopedLock g(lock_);
  const char* utf8 = message.toRawUTF8();
  const size_t len = std::strlen(utf8);
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8);
  // An empty message still takes one block, which decrypts to zero bytes.
  if (len == 0) {
    writePiece(bytes, 0);
    return;
  }
  // PKCS#1 v1.5 padding needs 11 bytes, hence 128 - 11 = 117. A message of 300 bytes becomes
  // pieces of 117, 117 and 66, stored as 384 bytes. A cut may split a UTF-8 character; joining the
  // decrypted pieces in order restores it.
  for (size_t pos = 0; pos < len; pos += kPieceBytes)
    writePiece(bytes + pos, std::min(static_cast<size_t>(kPieceBytes), len - pos));
}

bool decryptLogBytes(const std::string& fileBytes, const std::string& privateKeyPem, std::string& text,
                     int* badBlocks) {
  BIO* bio = BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size()));
  if (!bio) return false;
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!key) return false;
  int bad = 0;
  text.clear();
  const size_t blocks = fileBytes.size() / EncryptedFileLogger::kBlockBytes;
  // An incomplete last block counts as one bad block: 300 bytes give two blocks to decrypt and bad
  // = 1.
  if (fileBytes.size() % EncryptedFileLogger::kBlockBytes) ++bad;
  for (size_t b = 0; b < blocks; ++b) {
    const auto* in = reinterpret_cast<const unsigned char*>(fileBytes.data()) + b * EncryptedFileLogger::kBlockBytes;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    unsigned char out[512];
    size_t outLen = sizeof out;
    const bool ok = ctx && EVP_PKEY_decrypt_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
                    EVP_PKEY_decrypt(ctx, out, &outLen, in, EncryptedFileLogger::kBlockBytes) > 0;
    EVP_PKEY_CTX_free(ctx);
    if (ok)
      text.append(reinterpret_cast<const char*>(out), outLen);
    else
      ++bad;
  }
  EVP_PKEY_free(key);
  if (badBlocks) *badBlocks = bad;
  return true;
}

}  // namespace ov
