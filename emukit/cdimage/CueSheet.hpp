#pragma once
// CUE sheets: the text that lists a disc's tracks kept in data files beside it.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emukit/cdimage/CDImage.hpp"

namespace vantile::cdimage::CueSheet {

std::shared_ptr<CDImage> open(const std::string& path);

// Exposed for tests: a line to its words, and a minutes:seconds:frames time to frames.
std::vector<std::string> tokens(const std::string& line);
std::optional<int64_t> time(const std::string& text);

}  // namespace vantile::cdimage::CueSheet
