#pragma once
// Small secrets (the ScreenScraper login) in the desktop's secret service, one item
// per account under the app's id. Without a secret service nothing is stored (the
// caller is told why) and nothing is found; secrets are never written to a plain file.

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vantile::platform {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual std::optional<std::string> get(const std::string& account) = 0;
    // None or empty removes the item. Empty when done, else the reason it was not.
    virtual std::string set(const std::optional<std::string>& value, const std::string& account) = 0;
};

// The secret service over libsecret (schema attributes "service" and "account").
class SecretServiceStore final : public SecretStore {
public:
    explicit SecretServiceStore(std::string service = "org.vantile.Vantile") : service_(std::move(service)) {}
    std::optional<std::string> get(const std::string& account) override;
    std::string set(const std::optional<std::string>& value, const std::string& account) override;

private:
    std::string service_;
};

// An in-memory store for tests.
class MemorySecretStore final : public SecretStore {
public:
    std::optional<std::string> get(const std::string& account) override;
    std::string set(const std::optional<std::string>& value, const std::string& account) override;

    std::string unavailable;  // when set, stores nothing and answers this reason

private:
    std::mutex lock_;
    std::map<std::string, std::string> items_;
};

namespace Keychain {
// The text stored for the account, or none. Never fails; any thread.
std::optional<std::string> get(const std::string& account);
// Stores the text; none or empty removes the item. Any thread. Empty when done, else
// the reason (no secret service answered, the keyring refused).
std::string set(const std::optional<std::string>& value, const std::string& account);
// Replaces the store behind get and set (tests); null restores the secret service.
void use(SecretStore* store);
}  // namespace Keychain

}  // namespace vantile::platform
