// the object tree, attributes and properties.
#include "systems/zmachine/ZMachine.hpp"

namespace vantile::zmachine {

// Attributes run from the top bit of the first byte: attribute 10 is bit 0x20 of byte 1. Versions
// up to 3 have 32 of them, later ones 48. A bad object or attribute number, or an address at or
// past staticBase, changes nothing.
void ZMachine::setAttribute(int64_t object, int64_t attribute, bool on) {
    if (!validObject(object) || attribute < 0 || attribute > (version <= 3 ? 31 : 47)) return;
    const int64_t address = objectEntry(object) + attribute / 8;
    if (!inMemory(address) || address >= staticBase) return;
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (attribute % 8));
    const uint8_t old = readByte(address);
    writeByte(address, on ? static_cast<uint8_t>(old | bit) : static_cast<uint8_t>(old & ~bit));
}

// `which` is 0 for the parent, 1 for the next sibling and 2 for the first child. The links are
// single bytes up to version 3 and words after, so a child link sits at entry + 6 or entry + 10.
// An object number of 0 means none.
int64_t ZMachine::relation(int64_t object, int which) const {
    if (!validObject(object)) return 0;
    const int64_t entry = objectEntry(object);
    return version <= 3 ? readByte(entry + 4 + which) : readWord(entry + 6 + 2 * which);
}

void ZMachine::setRelation(int64_t object, int which, int64_t value) {
    if (!validObject(object)) return;
    const int64_t entry = objectEntry(object);
    if (version <= 3)
        writeByte(entry + 4 + which, static_cast<uint8_t>(value));
    else
        writeWord(entry + 6 + 2 * which, static_cast<uint16_t>(value));
}

// The object becomes the first child: with children 5, 6 at the destination, inserting 9 gives 9,
// 5, 6. It is unlinked first so its old siblings stay joined, and the destination's child is read
// before it is overwritten.
void ZMachine::insertObject(int64_t object, int64_t destination) {
    if (!validObject(object) || !validObject(destination)) return;
    removeObject(object);
    setRelation(object, 1, relation(destination, 2));
    setRelation(destination, 2, object);
    setRelation(object, 0, destination);
}

// Only the object's parent and sibling links are cleared. Its own child link stays, so everything
// inside it moves along.
void ZMachine::removeObject(int64_t object) {
    if (!validObject(object)) return;
    const int64_t parent = relation(object, 0);
    if (parent == 0) return;
    const int64_t sibling = relation(object, 1);
    if (relation(parent, 2) == object) {
        setRelation(parent, 2, sibling);
    } else {
        int64_t child = relation(parent, 2);
        // The links are story memory and may form a ring, so the walk has a step limit.
        for (int steps = 0; steps < 65536; ++steps) {
            if (!validObject(child)) break;
            const int64_t next = relation(child, 1);
            if (next == object) {
                setRelation(child, 1, sibling);
                break;
            }
            if (next == 0) break;
            child = next;
        }
    }
    setRelation(object, 0, 0);
    setRelation(object, 1, 0);
}

// The table's address is the word right after the three links: 4 + 3 bytes in, or 6 + 6.
int64_t ZMachine::propertyTable(int64_t object) const {
    if (!validObject(object)) return 0;
    return readWord(objectEntry(object) + (version <= 3 ? 7 : 12));
}

// The table opens with the name's length in words; the encoded text starts at the next byte.
std::vector<uint16_t> ZMachine::shortName(int64_t object) const {
    const int64_t table = propertyTable(object);
    if (table == 0 || !inMemory(table) || readByte(table) == 0) return {};
    return decode(table + 1, true).text;
}

// Reads the size byte or bytes at `address`. Byte 0x52 is property 18 with 3 bytes of data up to
// version 3, and property 18 with 2 bytes later. With the top bit set, a second byte holds the
// length, where 0 stands for 64. A zero size byte ends the list and gives nullopt.
std::optional<ZMachine::PropertyInfo> ZMachine::property(int64_t address) const {
    if (!inMemory(address)) return std::nullopt;
    const uint8_t b = readByte(address);
    if (b == 0) return std::nullopt;
    PropertyInfo info;
    if (version <= 3) {
        info.number = b & 31;
        info.length = (b >> 5) + 1;
        info.data = address + 1;
    } else if (b & 0x80) {
        info.number = b & 63;
        const int64_t length = readByte(address + 1) & 63;
        info.length = length == 0 ? 64 : length;
        info.data = address + 2;
    } else {
        info.number = b & 63;
        info.length = (b & 0x40) ? 2 : 1;
        info.data = address + 1;
    }
    return info;
}

namespace {
// Steps over the length byte and the name: a 3-word name puts the first property at table + 7.
int64_t firstPropertyAddress(const ZMachine& m, int64_t table) { return table + 1 + 2 * static_cast<int64_t>(m.readByte(table)); }
}  // namespace

std::optional<std::pair<int64_t, int64_t>> ZMachine::findProperty(int64_t object, int64_t number) const {
    const int64_t table = propertyTable(object);
    if (table == 0) return std::nullopt;
    int64_t address = firstPropertyAddress(*this, table);
    for (int i = 0; i < 256; ++i) {
        auto p = property(address);
        if (!p) return std::nullopt;
        if (p->number == number) return std::pair<int64_t, int64_t>{p->data, p->length};
        // Properties are stored in descending order, so a smaller number means the wanted one is
        // absent.
        if (p->number < number) return std::nullopt;
        address = p->data + p->length;
    }
    return std::nullopt;
}

// A property the object lacks is read from the defaults at the start of the object table, one word
// each from number 1: property 5 is at objectTable + 8.
uint16_t ZMachine::getProperty(int64_t object, int64_t number) const {
    if (auto found = findProperty(object, number)) {
        return found->second == 1 ? readByte(found->first) : readWord(found->first);
    }
    if (number >= 1 && number <= (version <= 3 ? 31 : 63)) return readWord(objectTable + 2 * (number - 1));
    return 0;
}

// Writes only a property the object itself has; the defaults are left alone. A one-byte property
// takes the low byte.
void ZMachine::putProperty(int64_t object, int64_t number, uint16_t value) {
    auto found = findProperty(object, number);
    if (!found) return;
    if (found->second == 1)
        writeByte(found->first, static_cast<uint8_t>(value));
    else
        writeWord(found->first, value);
}

// Number 0 asks for the first property. Otherwise the result is the number after the given one, or
// 0 when that was the last or is not in the list.
int64_t ZMachine::nextProperty(int64_t object, int64_t number) const {
    const int64_t table = propertyTable(object);
    if (table == 0) return 0;
    int64_t address = firstPropertyAddress(*this, table);
    if (number == 0) {
        auto p = property(address);
        return p ? p->number : 0;
    }
    for (int i = 0; i < 256; ++i) {
        auto p = property(address);
        if (!p) return 0;
        address = p->data + p->length;
        if (p->number == number) {
            auto next = property(address);
            return next ? next->number : 0;
        }
    }
    return 0;
}

// Works back from the data alone. In the two-byte form the byte before the data is the second size
// byte, whose top bit is also set, so the same test picks the right form.
int64_t ZMachine::propertyLength(int64_t dataAddress) const {
    if (dataAddress == 0) return 0;
    const uint8_t b = readByte(dataAddress - 1);
    if (version <= 3) return (b >> 5) + 1;
    if (b & 0x80) {
        const int64_t length = b & 63;
        return length == 0 ? 64 : length;
    }
    return (b & 0x40) ? 2 : 1;
}

}  // namespace vantile::zmachine
