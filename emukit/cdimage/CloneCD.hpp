#pragma once
// CloneCD images: a .ccd table of contents beside a .img of raw 2,352-byte sectors.

#include <memory>
#include <optional>
#include <string>

#include "emukit/cdimage/CDImage.hpp"

namespace vantile::cdimage::CloneCD {

std::shared_ptr<CDImage> open(const std::string& path);

// A .ccd value: "0x" hexadecimal or signed decimal; absent when empty or malformed.
std::optional<int64_t> number(const std::optional<std::string>& text);

}  // namespace vantile::cdimage::CloneCD
