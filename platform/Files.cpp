/*
 * Reads whole files into memory, replaces files through a temporary sibling and picks the
 * configuration folder. The shorter writer forwards to the longer one, which works strictly in the
 * order write, fsync, close, rename. System call failures come back through the return value.
 */
#include "platform/Files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

namespace vantile::platform {

std::optional<std::vector<uint8_t>> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    // tellg gives -1 when no position can be had. An empty file passes and yields an empty vector,
    // not nullopt.
    if (size < 0) return std::nullopt;
    in.seekg(0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return bytes;
}

bool writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::string ignored;
    return writeFileAtomically(path, bytes, ignored);
}

bool writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& why) {
    std::error_code ec;
    // ec is not checked: a folder that could not be made shows up as the open below failing.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    auto fail = [&](int error) {
        why = path.parent_path().string() + ": " + std::strerror(error);
        return false;
    };
    std::random_device rd;
    std::filesystem::path temp = path;
    // A sibling name keeps the rename within one folder, and O_EXCL refuses a name that already
    // exists.
    temp += ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(rd());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return fail(errno);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, since close and unlink may overwrite errno.
            int error = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return fail(error);
        }
        done += static_cast<size_t>(n);
    }
    int error = 0;
    // The first error is the one kept. close runs even after a failed fsync so the descriptor is
    // released, and the rename happens only when both succeeded.
    if (::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && std::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(temp.c_str());
        return fail(error);
    }
    return true;
}

std::filesystem::path configFolder() {
    // A variable set to an empty string counts as unset. With neither variable the result is
    // relative to the working directory.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "vantile";
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".config" / "vantile";
    return std::filesystem::path(".config") / "vantile";
}

}  // namespace vantile::platform
