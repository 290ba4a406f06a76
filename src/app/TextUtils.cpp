/*
 * Converts text between wide strings, UTF-8 and Base64, compares dotted versions and formats the
 * device's MAC address. UTF-8 is read by two separate decoders: isValidUtf8 steps through
 * decodeOne and stops at the first malformed sequence, while utf8toWStr carries on and puts U+FFFD
 * in the result. Base64 is encoded either by a plain table loop or by an OpenSSL BIO chain, and
 * decoded by such a chain after its input has been checked. The device manager is created once and
 * reads the address again on each request.
 */
#include "app/TextUtils.h"

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "app/Log.h"
#include "platform/paths/Paths.h"

void wstrToUtf8(std::string& out, const std::wstring& in) {
  out.clear();
  for (wchar_t wc : in) {
    const auto c = static_cast<unsigned long>(static_cast<std::make_unsigned_t<wchar_t>>(wc));
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // U+20AC takes this branch: 0x20AC >> 12 is 2, giving E2, the middle six bits give 82 and
      // the low six give AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += '?';
    }
  }
}

namespace {

// Decodes one sequence at text[i]; returns its length, or 0 when it is malformed.
size_t decodeOne(const unsigned char* t, size_t n, size_t i, unsigned long& cp) {
  const unsigned char b = t[i];
  size_t len;
  // Smallest code point that needs len bytes; a lower result means an overlong form.
  unsigned long min;
  if (b < 0x80) {
    cp = b;
    return 1;
  } else if (b >= 0xC2 && b < 0xE0) {
    len = 2, min = 0x80, cp = b & 0x1F;
  } else if (b >= 0xE0 && b < 0xF0) {
    len = 3, min = 0x800, cp = b & 0x0F;
  } else if (b >= 0xF0 && b < 0xF5) {
    len = 4, min = 0x10000, cp = b & 0x07;
  } else {
    return 0;  // continuation byte, C0/C1 (always overlong) or F5..FF
  }
  // Must come before the loop, which would otherwise read past the end when the text stops inside
  // a sequence.
  if (i + len > n) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((t[i + k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (t[i + k] & 0x3F);
  }
  // E0 80 AF decodes to 0x2F, below the three-byte minimum of 0x800, and is refused. ED A0 80
  // gives the surrogate 0xD800 and F4 90 80 80 gives 0x110000, so both fail as well.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

int compareVersionText(const std::string& a, const std::string& b) {
  // Reads the component starting at i and moves i past its dot.
  auto next = [](const std::string& s, size_t& i) {
    long long v = 0;
    bool digits = true;
    // A non-digit ends the counting but not the scan, so "10b2" yields 10 and i still reaches the
    // dot. Capping v at every digit keeps a very long number from overflowing; two components
    // above the cap compare as equal.
    for (; i < s.size() && s[i] != '.'; ++i) {
      if (digits && s[i] >= '0' && s[i] <= '9')
        v = std::min<long long>(v * 10 + (s[i] - '0'), 1000000000LL);
      else
        digits = false;
    }
    if (i < s.size()) ++i;
    return v;
  };
  size_t i = 0, j = 0;
  // Runs until both texts are used up. The shorter one yields 0 for each component it lacks, which
  // is how "1.6" and "1.6.0" meet as 0 against 0 in the third round.
  while (i < a.size() || j < b.size()) {
    const long long x = next(a, i), y = next(b, j);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool ov::isValidUtf8(const char* data, size_t size) {
  const auto* t = reinterpret_cast<const unsigned char*>(data);
  unsigned long cp = 0;
  // The step is the decoded length, never 0 here because a 0 has already returned. Empty input
  // skips the loop and counts as valid.
  for (size_t i = 0; i < size;) {
    const size_t len = decodeOne(t, size, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::wstring utf8toWStr(const std::string& text) {
  std::wstring out;
  // Continuation bytes still expected for the sequence being built in value.
  int need = 0;
  unsigned long value = 0;
  for (unsigned char b : text) {
    if (b < 0x80) {
      // An ASCII byte that interrupts a sequence is kept after the replacement mark: C3 41 gives
      // U+FFFD and then A.
      if (need) out += L'\uFFFD';
      out += static_cast<wchar_t>(b);
      need = 0;
    } else if (b < 0xC0) {
      if (need == 0) {
        out += L'\uFFFD';
      } else {
        value = (value << 6) | (b & 0x3F);
        // Nothing is emitted until the last expected byte is in: E2 82 AC takes value through 2,
        // 0x82 and 0x20AC while need falls from 2 to 0.
        if (--need == 0) out += static_cast<wchar_t>(value);
      }
    } else if (b < 0xE0) {
      value = b & 0x1F;
      need = 1;
    } else if (b < 0xF0) {
      value = b & 0x0F;
      need = 2;
    } else if (b < 0xF8) {
      value = b & 0x07;
      need = 3;
    } else {
      out += L'\uFFFD';
      need = 0;
    }
  }
  if (need) out += L'\uFFFD';
  return out;
}

std::string base64_encode(unsigned char const* data, unsigned int length) {
  static const char tbl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((length + 2) / 3 * 4);
  unsigned int i = 0;
  // Written as i + 2 < length because length is unsigned, and length - 2 would wrap round for
  // inputs of 0 or 1 byte.
  for (; i + 2 < length; i += 3) {
    const unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += tbl[(v >> 18) & 63];
    out += tbl[(v >> 12) & 63];
    out += tbl[(v >> 6) & 63];
    out += tbl[v & 63];
  }
  // One byte left over fills two characters, the second padded with zero bits: 0x4D gives indexes
  // 19 and 16, so "TQ==".
  if (i + 1 == length) {
    const unsigned v = data[i] << 16;
    out += tbl[(v >> 18) & 63];
    out += tbl[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == length) {
    const unsigned v = (data[i] << 16) | (data[i + 1] << 8);
    out += tbl[(v >> 18) & 63];
    out += tbl[(v >> 12) & 63];
    out += tbl[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

namespace crypto {

std::string Encryptor::Base64Encode(const std::string& bytes) {
  BIO* b64 = BIO_new(BIO_f_base64());
  BIO* mem = BIO_new(BIO_s_mem());
  // BIO_free accepts null, so whichever of the two was allocated is released.
  if (!b64 || !mem) {
    BIO_free(b64);
    BIO_free(mem);
    return {};
  }
  BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
  BIO* chain = BIO_push(b64, mem);
  std::string out;
  if (bytes.empty() || BIO_write(chain, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size())) {
    // The flush makes the filter write its last partial group and padding, so it has to precede
    // the read of mem.
    if (BIO_flush(chain) == 1) {
      char* p = nullptr;
      // p points into the memory BIO's own buffer, so the bytes are copied out before the chain is
      // freed.
      const long n = BIO_get_mem_data(mem, &p);
      if (n > 0 && p) out.assign(p, static_cast<size_t>(n));
    }
  }
  BIO_free_all(chain);
  return out;
}

std::string Decryptor::Base64Decode(const std::string& text) {
  const std::string in(text.c_str());  // up to the first NUL
  if (in.empty()) return {};
  // The filter skips characters outside the alphabet; such input is not Base64 here.
  for (char c : in) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '/' || c == '=';
    if (!ok) return {};
  }
  if (in.size() % 4 != 0) return {};
  BIO* b64 = BIO_new(BIO_f_base64());
  // This BIO reads straight from in without copying it, so in must outlive the chain.
  BIO* mem = BIO_new_mem_buf(in.data(), static_cast<int>(in.size()));
  if (!b64 || !mem) {
    BIO_free(b64);
    BIO_free(mem);
    return {};
  }
  BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
  BIO* chain = BIO_push(b64, mem);
  // Four characters decode to at most three bytes, so 8 characters get 6 bytes plus one spare. The
  // spare leaves room for the final read that reports the end.
  std::vector<char> buf(in.size() / 4 * 3 + 1, 0);
  int total = 0;
  for (;;) {
    const int n = BIO_read(chain, buf.data() + total, static_cast<int>(buf.size()) - total);
    if (n <= 0) break;
    total += n;
    if (total >= static_cast<int>(buf.size())) break;
  }
  BIO_free_all(chain);
  if (total <= 0) return {};
  return std::string(buf.data(), static_cast<size_t>(total));
}

}  // namespace crypto

namespace ov {

DeviceManager* DeviceManager::s_Manager = nullptr;

DeviceManager& DeviceManager::instance() {
  static std::once_flag once;
  // An s_Manager assigned before the first call is kept; otherwise the Linux implementation is
  // made here, once even with several threads calling.
  std::call_once(once, [] {
    if (!s_Manager) s_Manager = new DeviceManagerLinuxImp();
  });
  return *s_Manager;
}

std::string DeviceManagerLinuxImp::getMACAddress() {
  std::error_code ec;
  // The error_code overload turns a failed lookup into false, so callers get
  // InvalidMacAddressException and not a filesystem_error.
  if (!std::filesystem::is_directory(dir_, ec)) throw InvalidMacAddressException();
  unsigned char mac[6];
  if (!ov::platform::primaryMacAddressFrom(dir_, mac)) {
    OVLOG(4, "Get 2nd add");
    throw MacAddressNotFoundException();
  }
  // Six pairs of hex digits, five colons and the closing NUL make 18.
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

}  // namespace ov
