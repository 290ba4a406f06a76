// Decrypts an encrypted log file with the private key so a person can read it.
// Usage: ov_logdecrypt PRIVATE_KEY.pem LOGFILE [LOGFILE...]   (text to standard output)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "app/EncryptedLog.h"

static bool slurp(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PRIVATE_KEY.pem LOGFILE [LOGFILE...]\n", argv[0]);
    return 2;
  }
  std::string key;
  if (!slurp(argv[1], key)) {
    std::fprintf(stderr, "cannot read key %s\n", argv[1]);
    return 1;
  }
  int rc = 0;
  for (int i = 2; i < argc; ++i) {
    std::string bytes, text;
    if (!slurp(argv[i], bytes)) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      rc = 1;
      continue;
    }
    int bad = 0;
    if (!ov::decryptLogBytes(bytes, key, text, &bad)) {
      std::fprintf(stderr, "the key does not parse as a private key\n");
      return 1;
    }
    std::cout << text;
    if (bad) {
      std::fprintf(stderr, "%s: %d block(s) did not decrypt\n", argv[i], bad);
      rc = 1;
    }
  }
  return rc;
}
