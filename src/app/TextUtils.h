#pragma once
// Wide/UTF-8 text, Base64 and the device (MAC) address.
#include <exception>
#include <string>

void wstrToUtf8(std::string& out, const std::wstring& in);
// Lenient: overlong forms decode to their value. Outside text goes through ov::isValidUtf8 first.
std::wstring utf8toWStr(const std::string& text);

// Compares dotted version texts numerically, component by component ("1.10" is newer than
// "1.9", "1.6.0" equals "1.6"); a component counts its leading digits. -1, 0 or 1.
int compareVersionText(const std::string& a, const std::string& b);

namespace ov {
// True for well-formed UTF-8 only. Every boundary where outside bytes become text, names or
// paths checks this first.
bool isValidUtf8(const char* data, size_t size);
inline bool isValidUtf8(const std::string& s) { return isValidUtf8(s.data(), s.size()); }
}  // namespace ov
std::string base64_encode(unsigned char const* data, unsigned int length);

namespace crypto {
struct Encryptor {
  static std::string Base64Encode(const std::string& bytes);
};
struct Decryptor {
  static std::string Base64Decode(const std::string& text);
};
}  // namespace crypto

namespace ov {

class DeviceManager {
public:
  struct InvalidMacAddressException : std::exception {
    const char* what() const noexcept override { return "INVALID_MAC_ADDR_ERR"; }
  };
  struct MacAddressNotFoundException : std::exception {
    const char* what() const noexcept override { return "MAC_ADDR_ERR"; }
  };
  struct ShoudNotBeCalledException : std::exception {
    const char* what() const noexcept override { return "Should not be called"; }
  };

  virtual std::string getMACAddress() = 0;
  virtual std::string getMachineId() = 0;
  virtual ~DeviceManager() = default;

  // The process-wide instance, made on first use.
  static DeviceManager& instance();
  static DeviceManager* s_Manager;
};

// Linux: the address comes from /sys/class/net (or another folder laid out like it).
class DeviceManagerLinuxImp : public DeviceManager {
public:
  explicit DeviceManagerLinuxImp(std::string netClassDir = "/sys/class/net") : dir_(std::move(netClassDir)) {}
  std::string getMACAddress() override;
  std::string getMachineId() override { throw ShoudNotBeCalledException(); }

private:
  std::string dir_;
};

}  // namespace ov
