/*
 * Builds a partitioned hard disk image with a Fast File System volume from a list of files, and
 * saves and restores the sectors changed afterwards. build() feeds each file to FFSBuilder::add(),
 * which grows a tree of nodes; finish() then sizes the partition, assigns blocks and writes the
 * image. sealBuilt() records the checksum of that fresh image. saveData() stores it ahead of the
 * dirty sectors, and apply() accepts them only on an image with the same checksum, so any change
 * to the layout made here turns older saves away.
 */
#include "systems/amiga/storage/AmigaHardDisk.hpp"

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/StateSerializer.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::amiga {

namespace {

// Also the number of data block pointers that fit in a file header or extension block, written as
// plain 72 further down.
constexpr int hashSize = 72;
// A length byte and 30 characters fit the 32-byte name field with one zero byte left.
constexpr int nameMax = 30;
constexpr uint32_t fileType = 0xFFFFFFFD;
// A fixed date keeps the image identical each time it is built from the same files, which the
// checksum test in apply() depends on.
constexpr uint32_t dateDays = 17000, dateMinutes = 600;  // 18 July 2024, 10:00

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

bool sameName(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// Must agree with the hash AmigaDOS computes, or files would be present but not found by name. "A"
// and "a" both give (1 * 13 + 65) % 72 = 6, so lookup ignores case.
int nameHash(const std::vector<uint8_t>& name) {
    uint32_t h = uint32_t(name.size());
    for (uint8_t c : name) h = (h * 13 + upper(c)) & 0x7FF;
    return int(h % hashSize);
}

// The file system of one partition, laid out as 32-bit longs per block.
class FFSBuilder {
public:
    // children and parent are indices into nodes_, not pointers, because the vector moves its
    // nodes as it grows. Node 0 is the volume's root.
    struct Node {
        std::vector<uint8_t> name;
        bool isDirectory = true;
        std::vector<uint8_t> data;
        uint32_t protection = 0;
        std::vector<int> children;
        int parent = -1;
    };

    explicit FFSBuilder(std::vector<uint8_t> volume) { nodes_.push_back({std::move(volume), true, {}, 0, {}, -1}); }

    // Splits the path at slashes, creates the directories on the way, then adds or replaces the
    // last part. Empty parts vanish, so "/a//b" is b inside a.
    void add(const HDFile& file) {
        std::vector<std::vector<uint8_t>> parts;
        std::vector<uint8_t> part;
        // Runs one step past the end so that the last part is stored without a closing slash.
        for (size_t i = 0; i <= file.path.size(); ++i) {
            if (i == file.path.size() || file.path[i] == '/') {
                if (!part.empty()) {
                    // Cut before any comparison, so two names that share their first 30 characters
                    // count as the same name.
                    if (part.size() > nameMax) part.resize(nameMax);
                    parts.push_back(std::move(part));
                }
                part.clear();
            } else {
                part.push_back(file.path[i]);
            }
        }
        if (parts.empty()) return;
        int at = 0;
        for (size_t i = 0; i + 1 < parts.size(); ++i) at = child(at, parts[i], true);
        if (file.isDirectory) {
            child(at, parts.back(), true);
            return;
        }
        // A later file whose name differs at most in case replaces the contents and protection of
        // the earlier one, keeping its place in the tree.
        for (int c : nodes_[size_t(at)].children) {
            Node& n = nodes_[size_t(c)];
            if (sameName(n.name, parts.back())) {
                n.data = file.data;
                n.protection = file.protection;
                n.isDirectory = false;
                return;
            }
        }
        nodes_.push_back({parts.back(), false, file.data, file.protection, {}, at});
        nodes_[size_t(at)].children.push_back(int(nodes_.size() - 1));
    }

    // Returns the index of the child with this name, adding one if there is none.
    int child(int parent, const std::vector<uint8_t>& name, bool directory) {
        for (int c : nodes_[size_t(parent)].children)
            if (sameName(nodes_[size_t(c)].name, name)) return c;
        nodes_.push_back({name, directory, {}, 0, {}, parent});
        // The parent is looked up again by index because push_back may have moved every node.
        nodes_[size_t(parent)].children.push_back(int(nodes_.size() - 1));
        return int(nodes_.size() - 1);
    }

    std::shared_ptr<AmigaHardDisk> finish(int64_t spare);

private:
    static int64_t dataBlocks(const Node& n) { return (int64_t(n.data.size()) + 511) / 512; }
    // The header itself lists the first 72 blocks, so 72 blocks need no extension, 73 to 144 need
    // one and 145 need two.
    static int64_t extensionBlocks(const Node& n) {
        return n.data.size() > 72 * 512 ? (dataBlocks(n) - 1) / 72 : 0;
    }
    // Only blocks that hold longs (not data blocks) get storage, in the order first written.
    uint32_t& at(int64_t block, int index) {
        // slotOf_ maps a block to its place in blocks_, with -1 for none yet. Even a read gives
        // the block zeroed storage, and that growth invalidates references returned earlier.
        int32_t& slot = slotOf_[size_t(block)];
        if (slot < 0) {
            slot = int32_t(written_.size());
            written_.push_back(block);
            blocks_.resize(blocks_.size() + 128, 0);
        }
        return blocks_[size_t(slot) * 128 + size_t(index)];
    }
    // Sets the long at index so that all 128 add up to 0 modulo 2^32. It has to follow the last
    // change to the block.
    void sumBlock(int64_t block, int index) {
        at(block, index) = 0;
        uint32_t sum = 0;
        for (int i = 0; i < 128; ++i) sum += at(block, i);
        at(block, index) = uint32_t(-sum);
    }
    void putName(int64_t block, const std::vector<uint8_t>& name) {
        size_t n = std::min<size_t>(name.size(), nameMax);
        uint8_t field[32] = {};
        field[0] = uint8_t(n);
        std::memcpy(field + 1, name.data(), n);
        for (int i = 0; i < 8; ++i)
            at(block, 108 + i) = uint32_t(field[4 * i]) << 24 | uint32_t(field[4 * i + 1]) << 16 |
                                 uint32_t(field[4 * i + 2]) << 8 | field[4 * i + 3];
    }
    void putDate(int64_t block, int index) {
        at(block, index) = dateDays;
        at(block, index + 1) = dateMinutes;
        at(block, index + 2) = 0;
    }
    // Takes the lowest free block, stepping over the root and bitmap blocks in mid-partition. It
    // has no end test: finish() has checked beforehand that everything fits.
    int64_t allocate() {
        while (used_[size_t(nextBlock_)]) ++nextBlock_;
        used_[size_t(nextBlock_)] = true;
        return nextBlock_;
    }

    std::vector<Node> nodes_;
    std::vector<uint32_t> blocks_;
    std::vector<int32_t> slotOf_;
    std::vector<int64_t> written_;
    std::vector<bool> used_;
    int64_t nextBlock_ = 2;
    int64_t rootBlock_ = 0;
    int64_t totalBlocks_ = 0;
};

void putLong(std::vector<uint8_t>& bytes, size_t offset, uint32_t v) {
    bytes[offset] = uint8_t(v >> 24);
    bytes[offset + 1] = uint8_t(v >> 16);
    bytes[offset + 2] = uint8_t(v >> 8);
    bytes[offset + 3] = uint8_t(v);
}

uint32_t getLong(const std::vector<uint8_t>& bytes, size_t offset) {
    return uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16 | uint32_t(bytes[offset + 2]) << 8 |
           bytes[offset + 3];
}

// Rigid Disk Block and partition block: the first 64 longs sum to 0.
void sumRigid(std::vector<uint8_t>& bytes, size_t block) {
    putLong(bytes, block + 8, 0);
    uint32_t sum = 0;
    for (size_t i = 0; i < 64; ++i) sum += getLong(bytes, block + 4 * i);
    putLong(bytes, block + 8, uint32_t(-sum));
}

std::shared_ptr<AmigaHardDisk> FFSBuilder::finish(int64_t spare) {
    // 1-3: the blocks the files need and the partition that holds them with the spare room.
    int64_t needed = 0;
    for (size_t i = 1; i < nodes_.size(); ++i) {
        const Node& n = nodes_[i];
        // A directory needs just its header; a file needs a header plus its data and extension
        // blocks.
        needed += n.isDirectory ? 1 : 1 + dataBlocks(n) + extensionBlocks(n);
    }
    // Rounds up to whole cylinders of 1008 blocks with at least 104 blocks over for boot, root,
    // bitmaps and slack: with no spare, 904 needed blocks give 1 cylinder and 905 give 2. The cap
    // can undo this, hence the test below.
    int64_t c = std::min<int64_t>((needed + std::max<int64_t>(spare, 0) / 512 + 1111) / 1008,
                                  AmigaHardDisk::maxPartitionCylinders);
    totalBlocks_ = c * AmigaHardDisk::blocksPerCylinder;
    rootBlock_ = totalBlocks_ / 2;
    // One bitmap block covers 127 * 32 = 4064 blocks, and the two boot blocks are not mapped: this
    // is (total - 2) / 4064 rounded up.
    int64_t bitmaps = (totalBlocks_ + 4061) / 4064;
    // The 3 stands for the two boot blocks and the root.
    if (needed > totalBlocks_ - 3 - bitmaps)
        throw EmulatorError::unsupportedROM(
            "This game is too large for the hard disk Vantile builds for WHDLoad games (100 cylinders, about 50 MB).");
    slotOf_.assign(size_t(totalBlocks_), -1);

    // 4-5: the free map; boot, root and bitmap blocks are taken.
    used_.assign(size_t(totalBlocks_), false);
    used_[0] = used_[1] = true;
    for (int64_t b = rootBlock_; b <= rootBlock_ + bitmaps; ++b) used_[size_t(b)] = true;

    // 6: header blocks in node order.
    std::vector<int64_t> header(nodes_.size());
    header[0] = rootBlock_;
    // All headers get their blocks before any is written, since hash chains and parent fields
    // refer to other nodes' block numbers.
    for (size_t i = 1; i < nodes_.size(); ++i) header[i] = allocate();

    // 7: hash tables, each chain starting with the child added last.
    for (size_t i = 0; i < nodes_.size(); ++i) {
        if (!nodes_[i].isDirectory) continue;
        uint32_t table[hashSize] = {};
        for (int ch : nodes_[i].children) {
            int h = nameHash(nodes_[size_t(ch)].name);
            // The child points to the previous head of its chain and then becomes the head itself.
            // This comes before the header sums, which cover long 124.
            at(header[size_t(ch)], 124) = table[h];
            table[h] = uint32_t(header[size_t(ch)]);
        }
        for (int k = 0; k < hashSize; ++k) at(header[i], 6 + k) = table[k];
    }

    // 8: headers, then each file's data and extension blocks.
    std::vector<std::vector<int64_t>> dataOf(nodes_.size());
    for (size_t i = 1; i < nodes_.size(); ++i) {
        const Node& n = nodes_[i];
        int64_t b = header[i];
        at(b, 0) = 2;
        at(b, 1) = uint32_t(b);
        at(b, 80) = n.isDirectory ? 0 : n.protection;
        putDate(b, 105);
        putName(b, n.name);
        at(b, 125) = uint32_t(header[size_t(n.parent)]);
        if (n.isDirectory) {
            at(b, 127) = 2;
            sumBlock(b, 5);
            continue;
        }
        int64_t d = dataBlocks(n), e = extensionBlocks(n);
        auto& data = dataOf[i];
        // Data blocks are taken before extension blocks, so a file's contents lie in one run
        // except where the root and bitmaps interrupt it.
        for (int64_t k = 0; k < d; ++k) data.push_back(allocate());
        std::vector<int64_t> ext;
        for (int64_t j = 0; j < e; ++j) ext.push_back(allocate());
        at(b, 2) = uint32_t(std::min<int64_t>(d, 72));
        at(b, 4) = d ? uint32_t(data[0]) : 0;
        // Pointers run backwards from long 77, so block 0 of the file is in long 77 and block 71
        // in long 6.
        for (int64_t k = 0; k < std::min<int64_t>(d, 72); ++k) at(b, 77 - int(k)) = uint32_t(data[size_t(k)]);
        at(b, 81) = uint32_t(n.data.size());
        at(b, 126) = e ? uint32_t(ext[0]) : 0;
        at(b, 127) = fileType;
        sumBlock(b, 5);
        for (int64_t j = 0; j < e; ++j) {
            int64_t x = ext[size_t(j)];
            // For 150 data blocks the header lists 0-71, the first extension 72-143 and the second
            // 144-149, a count of 6.
            int64_t first = 72 * (j + 1), count = std::min<int64_t>(d - first, 72);
            at(x, 0) = 16;
            at(x, 1) = uint32_t(x);
            at(x, 2) = uint32_t(count);
            for (int64_t k = 0; k < count; ++k) at(x, 77 - int(k)) = uint32_t(data[size_t(first + k)]);
            // An extension names its file's header as parent, not the directory.
            at(x, 125) = uint32_t(b);
            at(x, 126) = j + 1 < e ? uint32_t(ext[size_t(j + 1)]) : 0;
            at(x, 127) = fileType;
            sumBlock(x, 5);
        }
    }

    // 9: bitmap blocks from the final free map.
    for (int64_t m = 0; m < bitmaps; ++m) {
        int64_t b = rootBlock_ + 1 + m;
        for (int w = 0; w < 127; ++w) {
            uint32_t bits = 0;
            for (int j = 0; j < 32; ++j) {
                int64_t block = 2 + 4064 * m + 32 * w + j;
                // A set bit means free. Bits beyond the partition's end stay 0, so they read as
                // taken.
                if (block < totalBlocks_ && !used_[size_t(block)]) bits |= 1u << j;
            }
            at(b, 1 + w) = bits;
        }
        sumBlock(b, 0);
    }

    // 10: the root block.
    int64_t r = rootBlock_;
    at(r, 0) = 2;
    at(r, 3) = hashSize;
    at(r, 78) = 0xFFFFFFFF;
    // At 100 cylinders of 1008 blocks there are 25 bitmap blocks, filling longs 79 to 103. A much
    // larger partition would run into the date at long 105.
    for (int64_t m = 0; m < bitmaps; ++m) at(r, 79 + int(m)) = uint32_t(r + 1 + m);
    putDate(r, 105);
    putName(r, nodes_[0].name);
    putDate(r, 118);
    putDate(r, 121);
    at(r, 127) = 1;
    sumBlock(r, 5);

    // 11: the boot block: "DOS" 1 (FFS), no boot code, checksum with end-around carry.
    at(0, 0) = 0x444F5301;
    at(0, 2) = uint32_t(r);
    uint64_t sum = 0;
    for (int i = 0; i < 256; ++i) {
        // The sum covers both boot blocks, 256 longs, while the checksum long is still 0. Its
        // complement then makes the full sum 0xFFFFFFFF.
        sum += at(i / 128, i % 128);
        if (sum > 0xFFFFFFFFull) sum = (sum & 0xFFFFFFFFull) + 1;
    }
    at(0, 1) = ~uint32_t(sum);

    // 12: the image: cylinder 0, then the partition, then the files' contents.
    auto disk = std::make_shared<AmigaHardDisk>();
    disk->cylinders = int(c + 1);
    disk->bytes.assign(size_t((c + 1) * AmigaHardDisk::cylinderBytes), 0);
    for (size_t w = 0; w < written_.size(); ++w) {
        // Block numbers count from the partition's start, so cylinder 0 is skipped. Longs are
        // stored high byte first, as the 68000 reads them.
        uint8_t* p = disk->bytes.data() + AmigaHardDisk::cylinderBytes + written_[w] * 512;
        for (size_t i = 0; i < 128; ++i, p += 4) {
            uint32_t v = blocks_[w * 128 + i];
            p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
        }
    }
    for (size_t i = 1; i < nodes_.size(); ++i) {
        const auto& data = nodes_[i].data;
        for (size_t k = 0; k < dataOf[i].size(); ++k) {
            // The last piece may be shorter than 512 bytes; the rest of its block stays zero from
            // assign().
            size_t from = k * 512, n = std::min<size_t>(512, data.size() - from);
            std::memcpy(disk->bytes.data() + AmigaHardDisk::cylinderBytes + size_t(dataOf[i][k]) * 512,
                        data.data() + from, n);
        }
    }

    // 13: Rigid Disk Block (block 0) and partition block (block 1).
    auto& d = disk->bytes;
    const uint32_t cylinders = uint32_t(c + 1);
    putLong(d, 0, 0x5244534B);
    putLong(d, 4, 64);
    putLong(d, 12, 7);
    putLong(d, 16, 512);
    putLong(d, 20, 0x12);
    putLong(d, 24, 0xFFFFFFFF);
    // The partition list starts at block 1, where the partition block is written below.
    putLong(d, 28, 1);
    putLong(d, 32, 0xFFFFFFFF);
    putLong(d, 36, 0xFFFFFFFF);
    for (size_t o = 40; o < 64; o += 4) putLong(d, o, 0xFFFFFFFF);
    putLong(d, 64, cylinders);
    putLong(d, 68, 63);
    putLong(d, 72, 16);
    putLong(d, 76, 1);
    putLong(d, 80, cylinders);
    putLong(d, 96, cylinders);
    putLong(d, 100, cylinders);
    putLong(d, 104, 3);
    for (size_t o = 108; o < 128; o += 4) putLong(d, o, 0xFFFFFFFF);
    putLong(d, 128, 0);
    // Cylinder 0, blocks 0 to 1007, is kept for these disk blocks; the partition spans cylinders 1
    // to c.
    putLong(d, 132, 1007);
    putLong(d, 136, 1);
    putLong(d, 140, uint32_t(c));
    putLong(d, 144, 1008);
    putLong(d, 152, 1);
    std::memcpy(&d[160], "Vantile ", 8);
    std::memcpy(&d[168], "Amiga hard disk ", 16);
    std::memcpy(&d[184], "1.0 ", 4);
    sumRigid(d, 0);
    const size_t part = 512;
    putLong(d, part + 0, 0x50415254);
    putLong(d, part + 4, 64);
    putLong(d, part + 12, 7);
    putLong(d, part + 16, 0xFFFFFFFF);
    putLong(d, part + 20, 1);
    // The drive name is a length byte followed by its characters.
    d[part + 36] = 3;
    std::memcpy(&d[part + 37], "DH0", 3);
    // The first value counts the 16 that follow. Heads (16), sectors (63), the 2 reserved blocks,
    // cylinders 1 to c and the closing DOS type must agree with the geometry and boot block
    // written above.
    const uint32_t environment[] = {16, 128, 0, 16, 1, 63, 2, 0, 0, 1, uint32_t(c), 30, 0, 0x7FFFFFFF, 0xFFFFFFFE,
                                    0, 0x444F5301};
    for (size_t i = 0; i < std::size(environment); ++i) putLong(d, part + 128 + 4 * i, environment[i]);
    sumRigid(d, part);
    return disk;
}

}  // namespace

std::shared_ptr<AmigaHardDisk> AmigaHardDisk::build(const std::vector<HDFile>& files, const std::string& volume,
                                                    int64_t spare) {
    std::vector<uint8_t> name(volume.begin(), volume.begin() + long(std::min<size_t>(volume.size(), nameMax)));
    FFSBuilder builder(std::move(name));
    for (const auto& f : files) builder.add(f);
    auto disk = builder.finish(spare);
    // Sealed before the disk is handed out, so the checksum describes the untouched image and no
    // sector counts as changed.
    disk->sealBuilt();
    return disk;
}

void AmigaHardDisk::sealBuilt() {
    builtChecksum = Checksums::crc32(bytes);
    dirty.clear();
}

std::optional<std::vector<uint8_t>> AmigaHardDisk::saveData() const {
    if (dirty.empty()) return std::nullopt;
    StateWriter w;
    // The checksum of the image as built, not of its present contents, since apply() compares it
    // with a freshly built disk.
    w.u32(builtChecksum);
    w.i64(int64_t(dirty.size()));
    for (int64_t s : dirty) {
        w.i64(s);
        w.bytes(std::span<const uint8_t>(bytes.data() + s * 512, 512));
    }
    return w.data;
}

void AmigaHardDisk::apply(const std::vector<uint8_t>& saveData) {
    StateReader r(saveData);
    // Sectors saved from a different build would land on unrelated blocks, so a mismatch leaves
    // the image unchanged.
    if (r.u32() != builtChecksum || !r.ok()) return;
    int64_t count = r.i64();
    if (!r.ok() || count <= 0 || count >= sectorCount()) return;
    for (int64_t i = 0; i < count; ++i) {
        int64_t sector = r.i64();
        std::vector<uint8_t> block = r.bytes();
        // Checked before the copy, as sector and size decide where and how much is read and
        // written. A bad record ends the loop; those before it stay applied.
        if (!r.ok() || sector < 0 || sector >= sectorCount() || block.size() != 512) break;
        std::memcpy(bytes.data() + sector * 512, block.data(), 512);
        // Restored sectors count as dirty so that the next saveData() includes them again.
        dirty.insert(sector);
    }
}

}  // namespace vantile::amiga
