#include <gio/gio.h>
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "common/base64.h"
#include "platform/os_random.h"
#include "platform/user_key_store.h"

namespace zk::platform {
namespace {

constexpr const char* kSecretsBusName = "org.freedesktop.secrets";
constexpr int kProbeTimeoutMs = 2000;
// Long enough for the user to answer an unlock prompt, short enough that a keyring that never
// answers cannot hold the program at start.
constexpr std::chrono::seconds kOperationTimeout{20};
constexpr const char* kAttribute = "purpose";
constexpr const char* kAttributeValue = "com.kestrova.zandell.user-key";
constexpr const char* kItemLabel = "Kestrova Zandell user key";

const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "com.kestrova.zandell.UserKey",
      SECRET_SCHEMA_NONE,
      {{kAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &kSchema;
}

// Cancels a libsecret call that has not finished within the timeout.
class Deadline {
 public:
  explicit Deadline(std::chrono::seconds timeout) : cancellable_(g_cancellable_new()) {
    timer_ = std::thread([this, timeout] {
      std::unique_lock lock(mutex_);
      if (!done_cv_.wait_for(lock, timeout, [this] { return done_; })) {
        g_cancellable_cancel(cancellable_);
      }
    });
  }
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    timer_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* get() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread timer_;
};

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "secret service failed";
  if (error) g_error_free(error);
  return text;
}

Result<std::optional<SecretBytes>> lookup() {
  Deadline deadline(kOperationTimeout);
  GError* error = nullptr;
  gchar* stored = secret_password_lookup_sync(schema(), deadline.get(), &error, kAttribute,
                                              kAttributeValue, nullptr);
  if (error) return fail(take_error(error));
  if (!stored) return std::optional<SecretBytes>();
  auto decoded = base64_decode(stored);
  secret_password_free(stored);  // wipes the text
  if (!decoded || decoded->size() != 32) {
    if (decoded) secure_wipe(decoded->data(), decoded->size());
    return fail("stored user key is damaged");
  }
  return std::optional<SecretBytes>(SecretBytes(std::move(*decoded)));
}

Status store_new_key() {
  SecretBytes key(32);
  if (auto filled = fill_os_random({key.data(), key.size()}); !filled) return fail(filled.error());
  std::string text = base64_encode(key);
  Deadline deadline(kOperationTimeout);
  GError* error = nullptr;
  gboolean ok =
      secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, kItemLabel, text.c_str(),
                                 deadline.get(), &error, kAttribute, kAttributeValue, nullptr);
  secure_wipe(text.data(), text.size());
  if (!ok || error) return fail(take_error(error));
  return {};
}

}  // namespace

bool secret_service_available() {
  // Without a bus address GLib would try to launch a bus of its own; there is none to ask.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    if (runtime == nullptr ||
        !std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec)) {
      return false;
    }
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  // Only a running service counts: starting one on demand could leave the program waiting on a
  // keyring nobody can unlock.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kSecretsBusName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      kProbeTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

Result<std::optional<SecretBytes>> secret_service_user_key(bool create) {
  if (!secret_service_available()) return std::optional<SecretBytes>();
  auto found = lookup();
  if (!found || *found || !create) return found;
  if (auto stored = store_new_key(); !stored) return fail(stored.error());
  // Read back what the keyring holds, so two racing first starts use the same key.
  auto again = lookup();
  if (again && !*again) return fail("secret service did not keep the user key");
  return again;
}

}  // namespace zk::platform
