#pragma once
// Turns a path the user chose into a game's bytes: plain files are read whole, zip
// archives are opened here, 7z archives go to a hook the application installs at start
// (the game library's 7z reader). Whole-archive systems get the archive unopened.
//
// Errors are EmulatorError (corrupt for damaged archives, unsupportedROM for refusals)
// with one sentence; a file that can't be read raises std::system_error, which callers
// show as it is. Nothing is ever written to disk.

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "emukit/BuiltInSystem.hpp"

namespace vantile {

class ROMLoader {
public:
    struct Loaded {
        std::vector<uint8_t> data;
        std::string name;  // file name of the file, or of the archive member taken
    };

    // Ceiling on everything zipContents unpacks from one archive, checked against the
    // directory's sizes before anything is unpacked.
    static constexpr int64_t maxContentsTotal = int64_t(1) << 30;

    // The game for a system: nothing for laserdisc, nothing either for a disc system's
    // image (opensDiscByPath: the file is only checked to exist), the
    // zip for systems that play or keep whole archives, otherwise load(path). A file or
    // zip member larger than the system's largestImage (largestMember) is refused before
    // anything of it is read or unpacked, and a zip that gives no game is refused with a
    // sentence naming it and the system. A device, which gives no size, is read to the
    // bound only where its start leaves the core's judgement open: a NES file that starts
    // as no iNES game or Disk System disk, an Amiga file as no archive, a zip as none, is
    // read only as far as the core (or the zip reader) needs to refuse it as the whole.
    static Loaded load(const std::string& path, BuiltInSystem system);
    // A plain file, the game inside a zip archive, or the 7z hook's result.
    static Loaded load(const std::string& path);
    // A plain file read whole, refused from its size (unread) when over `limit`; a file
    // of no size (a device) is read in steps into the buffer handed back and refused once
    // past the limit, holding no more than the limit meanwhile (none of it where it gives
    // only zeros). A pipe or a socket is refused without waiting on it,
    // in a sentence naming the file and the system, as every read here does.
    static std::vector<uint8_t> readFile(const std::string& path, int64_t limit, BuiltInSystem system);
    // Opens the file for reading and no more: throws as load would when it can't be read.
    static void checkReadable(const std::string& path, std::optional<BuiltInSystem> system = std::nullopt);

    // A Commodore tape's start: the bytes of it looked at, whether they are 8-bit samples
    // centred on the middle value (a raw recording's), and how many bytes the tape holds
    // by its TAP header or WAV chunk (none for a raw recording). `size` is the file's, -1
    // for a stream; bytes that are no tape the Datassette plays are refused (notATapeText).
    static constexpr size_t tapeHeadBytes = 65536;
    static bool centredSamples(std::span<const uint8_t> head);
    static std::optional<int64_t> commodoreTapeLength(std::span<const uint8_t> head, int64_t size,
                                                      const std::string& name, BuiltInSystem system);
    static std::string notATapeText(const std::string& name, BuiltInSystem system);
    // How many of its first bytes decide how long a file of this name is (0 where its kind
    // has no header that says: only iNES games and Commodore tapes have), and what those
    // bytes `head` of a file of `size` bytes (-1: unknown) say: the bytes to read of it,
    // none for all. Throws the kind's refusal where they show it is none.
    static size_t headerBytes(BuiltInSystem system, const std::string& name);
    static std::optional<int64_t> lengthByHeader(BuiltInSystem system, const std::string& name,
                                                 std::span<const uint8_t> head, int64_t size);

    // The largest game file a system's core takes: its largest real cartridge, card or
    // disk, with a copier header where one may come first. Absent where none is set.
    static std::optional<int64_t> largestImage(BuiltInSystem system);
    // The largest file of one kind, by its lower-cased extension, where a system's media
    // differ: a Commodore program holds its load address and at most 64 KiB, a disk image
    // its drive's tracks, a BBC Micro disc one or two sides, a Color Computer or Dragon
    // JVC disk 42 tracks on 2 sides, a Lynx program (.o) the 64 KiB RAM behind its header,
    // an Amiga floppy (.adf, .adz) a high-density disk, a tape one side of the longest
    // cassette. Else largestImage(system). Where a file's header says how long it is (an
    // iNES game, a Commodore TAP), only that much of it is read.
    static std::optional<int64_t> largestImage(BuiltInSystem system, const std::string& extension);
    // The largest member of an archive a system takes, by the member's name: an arcade
    // board's largest ROM, else largestImage by the member's extension.
    static std::optional<int64_t> largestMember(BuiltInSystem system, const std::string& memberName);

    // The game member of a zip archive: the largest member that isn't a directory,
    // empty, or a known non-game extension (earliest wins a tie). With a limit, a larger
    // member is refused before it is unpacked; `system` names it in the sentence.
    static Loaded loadFromZip(std::span<const uint8_t> zip);
    static Loaded loadFromZip(std::span<const uint8_t> zip, int64_t limit, BuiltInSystem system);
    // The same for a zip file named `zipName` the user chose for a system: the member is
    // refused by largestMember before it is unpacked, and an archive that gives no game
    // (none in it, damaged, cut short) is refused with one sentence naming it and the system.
    // A zip inside it is opened as an archive in turn (one level, never handed to a core);
    // any other archive inside, or a third level, is refused naming both files.
    static Loaded loadGame(std::span<const uint8_t> zip, const std::string& zipName, BuiltInSystem system);
    // Whether a member is an archive, by its name or its first bytes (zip or 7z).
    static bool isArchive(const std::string& name, std::span<const uint8_t> bytes);
    // The game of the archive `innerName` unpacked from the archive `outerName`: a zip is
    // opened as loadGame does, one level deep (its refusals name both); a 7z is refused
    // naming both.
    static Loaded loadNested(std::span<const uint8_t> inner, const std::string& outerName,
                             const std::string& innerName, BuiltInSystem system);
    // The checks for a zip a system takes whole, before it is read: every member by its
    // directory's size (largestMember), the total, and that a computer's zip holds a file.
    // Bytes that are no zip at all are refused with the sentence setContents gives.
    static void checkWholeArchive(std::span<const uint8_t> zip, const std::string& zipName, BuiltInSystem system);
    // Every non-empty member by lower-cased file name (a later member replaces an
    // earlier one with the same key). Any damaged member fails the whole call. With a
    // system, a member whose header says how long it is (a tape) is unpacked only that
    // far, and one whose header shows it is no file of its kind is refused.
    static std::map<std::string, std::vector<uint8_t>> zipContents(std::span<const uint8_t> zip);
    static std::map<std::string, std::vector<uint8_t>> zipContents(std::span<const uint8_t> zip,
                                                                   std::optional<BuiltInSystem> system);
    // The members of a zip a system keeps whole (zipContents with the system), the zip
    // named `zipName`: where none is a file the system takes (`takes`, by lower-cased
    // name), a zip among them is opened instead, one level deep, checked as the outer one
    // is (checkWholeArchive); another archive, or one a level deeper, is refused naming
    // both files. `label` names where the files came from, for the core's sentences.
    struct KeptZip {
        std::map<std::string, std::vector<uint8_t>> files;
        std::string label;
    };
    static KeptZip keptZipContents(std::span<const uint8_t> zip, const std::string& zipName, BuiltInSystem system,
                                   const std::function<bool(const std::string&)>& takes);
    // The same for the game of a system played from its ROM set's zip, named `name`: a
    // file that is no zip archive at all is refused with a sentence naming it.
    static std::map<std::string, std::vector<uint8_t>> setContents(std::span<const uint8_t> zip,
                                                                   const std::string& name, BuiltInSystem system);

    // The 7z hook: given the archive's full path, returns the game in it or throws. It
    // refuses a member whose declared size is over `limit` before unpacking it
    // (refuseLargeMember); with any limit short of noLimit (a system's load) also one
    // larger than the largest of its kind (largestMember). Empty until the application installs the library's reader,
    // once, at start.
    using SevenZipLoader = std::function<Loaded(const std::string& path, int64_t limit, BuiltInSystem system)>;
    static SevenZipLoader sevenZipLoader;
    static constexpr int64_t noLimit = std::numeric_limits<int64_t>::max();
    // Throws the refusal that names an archive member over `limit`, the archive holding it
    // (when given) and the system.
    static void refuseLargeMember(const std::string& name, int64_t size, int64_t limit, BuiltInSystem system,
                                  const std::string& archive = {});
    // The same refusal for a file a core is handed (from an archive, or by the factory's
    // callers) that is larger than the largest of its kind, by its name's extension.
    static void refuseLargerThanItsKind(const std::string& name, size_t size, BuiltInSystem system);

    // Extensions that never count as a game inside an archive (lower case).
    static bool isNotGameExtension(const std::string& extension);
    // The part of a path after its last "/", and that name's extension in lower case.
    static std::string fileName(const std::string& path);
    static std::string extension(const std::string& path);

private:
    static Loaded loadGame(std::span<const uint8_t> zip, const std::string& zipName, BuiltInSystem system, int depth);
    [[noreturn]] static void refuseNested(const std::string& zipName, const std::string& deepest, BuiltInSystem system);
    static Loaded loadFrom7z(const std::string& path, int64_t limit, BuiltInSystem system);
    static Loaded loadLimited(const std::string& path, int64_t limit, BuiltInSystem system);
    // The game member of a zip file, refused by its directory's size before it is unpacked.
    static Loaded loadZipFile(const std::string& path, BuiltInSystem system);
    // An archive a system takes whole, read only after its directory's sizes are checked.
    static std::vector<uint8_t> readWholeArchive(const std::string& path, BuiltInSystem system);
};

}  // namespace vantile
