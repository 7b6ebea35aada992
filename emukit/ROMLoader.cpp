#include "emukit/ROMLoader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>
#include <unordered_set>

#include "emukit/EmulatorError.hpp"
#include "emukit/ZipReader.hpp"

namespace vantile {

ROMLoader::SevenZipLoader ROMLoader::sevenZipLoader;

namespace {

std::vector<uint8_t> readWholeFile(const std::string& path) {
    const std::string name = ROMLoader::fileName(path);
    auto fail = [&](int error) -> std::system_error {
        return std::system_error(error, std::generic_category(), "Couldn't read " + name);
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw fail(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        throw fail(error);
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        throw fail(EISDIR);
    }
    std::vector<uint8_t> data;
    try {
        data.resize(static_cast<size_t>(std::max<off_t>(info.st_size, 0)));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        throw fail(ENOMEM);
    }
    size_t filled = 0;
    for (;;) {
        // Read past the size fstat gave in case the file grew; stop at end of file.
        if (filled == data.size()) data.resize(data.size() + 65536);
        const ssize_t got = ::read(fd, data.data() + filled, data.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            throw fail(error);
        }
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
    ::close(fd);
    data.resize(filled);
    return data;
}

bool isDirectoryName(const std::string& name) { return !name.empty() && name.back() == '/'; }

}  // namespace

std::string ROMLoader::fileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ROMLoader::extension(const std::string& path) {
    const std::string name = fileName(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

bool ROMLoader::isNotGameExtension(const std::string& ext) {
    static const std::unordered_set<std::string> notGames = {
        "txt", "nfo", "xml", "dat", "diz", "jpg", "jpeg", "png", "gif", "pdf",
        "html", "htm", "url", "sav", "srm", "ips", "bps", "ups", "ini", "cfg",
    };
    return notGames.count(ext) != 0;
}

ROMLoader::Loaded ROMLoader::load(const std::string& path, BuiltInSystem system) {
    if (system == BuiltInSystem::laserdisc) return {{}, fileName(path)};  // the core opens its own files
    const bool isZip = extension(path) == "zip";
    if (opensDiscByPath(system, extension(path))) {
        // Only checked, never read: the core opens the image by its path.
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0)
            throw std::system_error(errno, std::generic_category(), "Couldn't read " + fileName(path));
        if (S_ISDIR(info.st_mode))
            throw std::system_error(EISDIR, std::generic_category(), "Couldn't read " + fileName(path));
        return {{}, fileName(path)};
    }
    if (keepsZipWhole(system) && isZip) return {readWholeFile(path), fileName(path)};
    if (playsWholeArchive(system)) {
        if (!isZip)
            throw EmulatorError::unsupportedROM("Arcade games are played from their zip file; " + fileName(path) +
                                                " is not one.");
        return {readWholeFile(path), fileName(path)};
    }
    return load(path);
}

ROMLoader::Loaded ROMLoader::load(const std::string& path) {
    const std::string ext = extension(path);
    if (ext == "zip") return loadFromZip(readWholeFile(path));
    if (ext == "7z") return loadFrom7z(path);
    return {readWholeFile(path), fileName(path)};
}

ROMLoader::Loaded ROMLoader::loadFrom7z(const std::string& path) {
    if (!sevenZipLoader) throw EmulatorError::unsupportedROM("7z archives are not read: " + fileName(path) + ".");
    return sevenZipLoader(path);
}

ROMLoader::Loaded ROMLoader::loadFromZip(std::span<const uint8_t> zip) {
    const std::vector<ZipEntry> entries = ZipReader::entries(zip);
    const ZipEntry* best = nullptr;
    for (const ZipEntry& entry : entries) {
        if (isDirectoryName(entry.name) || entry.size == 0 || isNotGameExtension(extension(entry.name))) continue;
        if (!best || entry.size > best->size) best = &entry;
    }
    if (!best) throw EmulatorError::corrupt("The zip file contains no game.");
    return {ZipReader::extract(*best, zip), ZipReader::fileName(best->name)};
}

std::map<std::string, std::vector<uint8_t>> ROMLoader::zipContents(std::span<const uint8_t> zip) {
    const std::vector<ZipEntry> entries = ZipReader::entries(zip);
    std::vector<const ZipEntry*> wanted;
    int64_t total = 0;
    for (const ZipEntry& entry : entries) {
        if (isDirectoryName(entry.name) || entry.size < 1) continue;
        wanted.push_back(&entry);
        total += entry.size;
    }
    if (total > maxContentsTotal)
        throw EmulatorError::corrupt("The zip file unpacks to more than 1 GiB, more than any game set holds.");

    // Members whose data overlap are the mark of a zip bomb: one compressed run
    // counted many times over. Real archives never share bytes between members.
    std::vector<const ZipEntry*> byOffset = wanted;
    std::sort(byOffset.begin(), byOffset.end(),
              [](const ZipEntry* a, const ZipEntry* b) { return a->headerOffset < b->headerOffset; });
    for (size_t i = 1; i < byOffset.size(); ++i) {
        const ZipEntry& before = *byOffset[i - 1];
        if (byOffset[i]->headerOffset < before.headerOffset + 30 + before.compressedSize)
            throw EmulatorError::corrupt("The zip file is damaged: its members overlap.");
    }

    std::map<std::string, std::vector<uint8_t>> contents;
    for (const ZipEntry* entry : wanted) {
        std::string key = ZipReader::fileName(entry->name);
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        contents[std::move(key)] = ZipReader::extract(*entry, zip);
    }
    return contents;
}

}  // namespace vantile
