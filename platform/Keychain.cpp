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

std::atomic<SecretStore*> override_{nullptr};

}  // namespace

std::optional<std::string> SecretServiceStore::get(const std::string& account) {
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "service", service_.c_str(), "account",
                                               account.c_str(), nullptr);
    if (error) g_error_free(error);
    if (!value) return std::nullopt;
    std::optional<std::string> result;
    if (validUTF8(value)) result = std::string(value);
    secret_password_free(value);
    return result;
}

void SecretServiceStore::set(const std::optional<std::string>& value, const std::string& account) {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", service_.c_str(), "account", account.c_str(),
                               nullptr);
    if (error) g_clear_error(&error);
    if (!value || value->empty()) return;
    std::string label = "Vantile: " + account;
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value->c_str(), nullptr, &error,
                               "service", service_.c_str(), "account", account.c_str(), nullptr);
    if (error) g_clear_error(&error);
}

std::optional<std::string> MemorySecretStore::get(const std::string& account) {
    std::lock_guard guard(lock_);
    auto it = items_.find(account);
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

void MemorySecretStore::set(const std::optional<std::string>& value, const std::string& account) {
    std::lock_guard guard(lock_);
    items_.erase(account);
    if (value && !value->empty()) items_[account] = *value;
}

namespace Keychain {

static SecretStore& current() {
    if (auto* s = override_.load()) return *s;
    static SecretServiceStore service;
    return service;
}

std::optional<std::string> get(const std::string& account) { return current().get(account); }
void set(const std::optional<std::string>& value, const std::string& account) { current().set(value, account); }
void use(SecretStore* store) { override_.store(store); }

}  // namespace Keychain

}  // namespace vantile::platform
