/*
 * Keeps text secrets by account, in the desktop's secret service through libsecret or in a map in
 * memory. Calls come in through the free functions at the end, which ask current() for the store:
 * the one given to use(), or else a shared SecretServiceStore. Service items are found by their
 * service and account attributes, so get and set pass the same pair.
 */
#include "platform/Keychain.hpp"

#include <libsecret/secret.h>

#include <atomic>

namespace vantile::platform {

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {
        "org.vantile.Vantile.Password",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SecretSchemaAttributeType(0)},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

bool validUTF8(const char* text) { return g_utf8_validate(text, -1, nullptr); }

// Not owned: whoever calls use() must keep the store alive until it is replaced.
std::atomic<SecretStore*> override_{nullptr};

}  // namespace

std::optional<std::string> SecretServiceStore::get(const std::string& account) {
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "service", service_.c_str(), "account",
                                               account.c_str(), nullptr);
    if (error) g_error_free(error);
    if (!value) return std::nullopt;
    std::optional<std::string> result;
    // Text that is not valid UTF-8 counts as not found, but is still freed below.
    if (validUTF8(value)) result = std::string(value);
    secret_password_free(value);
    return result;
}

std::string SecretServiceStore::set(const std::optional<std::string>& value, const std::string& account) {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", service_.c_str(), "account", account.c_str(),
                               nullptr);
    // Also sets error back to null, which GLib requires before the store call reuses it.
    if (error) g_clear_error(&error);
    if (!value || value->empty()) return "";
    std::string label = "Vantile: " + account;
    gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value->c_str(),
                                                 nullptr, &error, "service", service_.c_str(), "account",
                                                 account.c_str(), nullptr);
    std::string why;
    if (error) {
        why = error->message ? error->message : "the keyring gave no reason";
        g_clear_error(&error);
    } else if (!stored) {
        why = "the keyring refused it";
    }
    return why;
}

std::optional<std::string> MemorySecretStore::get(const std::string& account) {
    std::lock_guard guard(lock_);
    auto it = items_.find(account);
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

std::string MemorySecretStore::set(const std::optional<std::string>& value, const std::string& account) {
    std::lock_guard guard(lock_);
    // Only storing a real value is refused, and the old item then stays; removal still works.
    if (!unavailable.empty() && value && !value->empty()) return unavailable;
    items_.erase(account);
    if (value && !value->empty()) items_[account] = *value;
    return "";
}

namespace Keychain {

static SecretStore& current() {
    if (auto* s = override_.load()) return *s;
    // Built at the first call that finds no override, then shared by later ones.
    static SecretServiceStore service;
    return service;
}

std::optional<std::string> get(const std::string& account) { return current().get(account); }
std::string set(const std::optional<std::string>& value, const std::string& account) {
    return current().set(value, account);
}
void use(SecretStore* store) { override_.store(store); }

}  // namespace Keychain

}  // namespace vantile::platform
