#pragma once
// Badge and avatar pictures: decoded images in memory (at most 400), the downloaded
// files in the user's cache folder, and the service's image host. Concurrent loads of
// one address share one fetch.

#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "emukit/PNG.hpp"

namespace achievements {

class RAImages {
public:
    using Image = std::shared_ptr<const vantile::PNG::Image>;
    static RAImages& shared();
    explicit RAImages(std::filesystem::path folder);

    Image cached(const std::string& url);
    // The completion runs once: at once on this thread for a memory hit, else on the UI
    // executor, every waiting caller of one address in the order they asked.
    void load(const std::string& url, std::function<void(Image)> completion);
    std::filesystem::path fileFor(const std::string& url) const;

    static constexpr size_t memoryLimit = 400;
    static constexpr size_t maxDownload = 4 * 1024 * 1024;

private:
    void remember(const std::string& key, Image image);
    void finish(const std::string& key, Image image);

    std::filesystem::path folder_;
    std::mutex memoryLock_;
    std::list<std::pair<std::string, Image>> recent_;  // most recent first
    std::unordered_map<std::string, std::list<std::pair<std::string, Image>>::iterator> index_;
    std::mutex lock_;
    std::map<std::string, std::vector<std::function<void(Image)>>> waiting_;
};

}  // namespace achievements
