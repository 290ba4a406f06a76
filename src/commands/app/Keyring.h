#pragma once
// The desktop's secret store for the cloud credential. Where none answers (no session bus, no
// secret service, or a build without libsecret) the credential store keeps its owner-only
// enciphered file instead.
#include <memory>
#include <optional>
#include <string>

namespace ov::commands {

class ISecretKeyring {
public:
  virtual ~ISecretKeyring() = default;
  // False when the secret could not be stored (the caller then keeps its file).
  virtual bool store(const std::string& secret) = 0;
  // The stored secret; none when nothing is stored or the store does not answer.
  virtual std::optional<std::string> lookup() = 0;
  virtual void clear() = 0;
};

// The desktop keyring through libsecret, or null when this build has none, OV_NO_KEYRING or
// OV_ROOT (a moved product root) is set, or no session bus is announced.
std::shared_ptr<ISecretKeyring> makeDesktopKeyring();

}  // namespace ov::commands
