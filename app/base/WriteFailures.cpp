/*
 * Keeps at most one failure per source, ordered by age: note moves a changed sentence to the back,
 * where latest reads.
 */
#include "app/base/WriteFailures.hpp"

#include <algorithm>

namespace vantile {

void WriteFailures::note(const std::string& source, const std::string& sentence) {
    auto it = std::find_if(standing_.begin(), standing_.end(), [&](const Failure& f) { return f.source == source; });
    if (it != standing_.end()) {
        // Leaving early keeps its place, so a repeated failure does not displace a newer one.
        if (it->sentence == sentence) return;
        standing_.erase(it);
    }
    if (!sentence.empty()) standing_.push_back({source, sentence});
}

std::string WriteFailures::latest() const { return standing_.empty() ? std::string() : standing_.back().sentence; }

std::string WriteFailures::of(const std::string& source) const {
    for (const auto& f : standing_)
        if (f.source == source) return f.sentence;
    return {};
}

}  // namespace vantile
