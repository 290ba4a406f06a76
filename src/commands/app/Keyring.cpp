#include "commands/app/Keyring.h"

#include <cstdlib>

#include "app/Log.h"

#ifdef OV_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace ov::commands {

#ifdef OV_HAVE_LIBSECRET
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {"com.orvane.zemafx2.Credential",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}
constexpr const char* kService = "cloud";

// Errors are logged by their domain and code only: their text may quote the secret's label.
void logError(const char* what, GError* e) {
  if (!e) return;
  OVLOG(OV_LOG_ERR, "keyring %s failed (%d)", what, int(e->code));
  g_error_free(e);
}

class LibsecretKeyring : public ISecretKeyring {
public:
  bool store(const std::string& secret) override {
    GError* e = nullptr;
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Cloud credential",
                                                   secret.c_str(), nullptr, &e, "service", kService, nullptr);
    logError("store", e);
    return ok;
  }
  std::optional<std::string> lookup() override {
    GError* e = nullptr;
    gchar* p = secret_password_lookup_sync(schema(), nullptr, &e, "service", kService, nullptr);
    logError("lookup", e);
    if (!p) return std::nullopt;
    std::string out(p);
    secret_password_free(p);
    return out;
  }
  void clear() override {
    GError* e = nullptr;
    secret_password_clear_sync(schema(), nullptr, &e, "service", kService, nullptr);
    logError("clear", e);
  }
};

}  // namespace
#endif

std::shared_ptr<ISecretKeyring> makeDesktopKeyring() {
#ifdef OV_HAVE_LIBSECRET
  // A moved product root (tests, sandboxes) keeps its credential inside that root.
  if (std::getenv("OV_NO_KEYRING") || std::getenv("OV_ROOT")) return nullptr;
  // Without a session bus libsecret would try to start one; the file store serves instead.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return nullptr;
  return std::make_shared<LibsecretKeyring>();
#else
  return nullptr;
#endif
}

}  // namespace ov::commands
