#pragma once
// The names of known games of one system, by CRC-32 and by arcade set name, read from
// the tab-separated tables in the "names" resource folder ("<id>.tsv", "<id>.sets.tsv").

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantile::library {

class NameTable {
public:
    // The tables of a system, loaded at most once per run; null when it has none.
    static std::shared_ptr<const NameTable> forSystem(const std::string& id);

    // Where the tables are read from; changing it forgets every loaded table. The
    // default is the "names" folder installed with the program.
    static void setResourceFolder(std::filesystem::path folder);
    static std::filesystem::path resourceFolder();

    // "XXXXXXXX<TAB>name" lines (LF-separated); malformed lines are skipped, a later
    // line wins a repeated CRC.
    static void parseChecksums(std::string_view text, std::unordered_map<uint32_t, std::string>& into,
                               std::vector<std::string>* namesInOrder = nullptr);
    // "set<TAB>name" lines, split at the first tab.
    static void parseSets(std::string_view text, std::unordered_map<std::string, std::string>& into);

    NameTable(std::unordered_map<uint32_t, std::string> byCRC, std::unordered_map<std::string, std::string> bySet,
              std::vector<std::string> namesInOrder);

    std::unordered_map<uint32_t, std::string> byCRC;
    std::unordered_map<std::string, std::string> bySet;

    // The best name whose title key equals that of the file title, preferring USA,
    // World, Europe, Japan releases and avoiding betas, demos and revisions.
    // Called from the identification task alone.
    std::optional<std::string> name(const std::string& fileTitle) const;

    // Lower is better.
    static int regionScore(const std::string& name);

private:
    std::vector<std::string> namesInOrder_;  // distinct names of byCRC, first-seen order
    mutable bool titlesBuilt_ = false;
    mutable std::unordered_map<std::string, std::vector<const std::string*>> byTitle_;
};

}  // namespace vantile::library
