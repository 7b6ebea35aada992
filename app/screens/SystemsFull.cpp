/*
 * Lays out the labels around the selected shelf and words the page counter.
 */
#include "app/screens/SystemsFull.hpp"

namespace vantile::screens {

std::vector<SystemsFull::Slot> SystemsFull::strip(int index, int count, bool upright) {
    int k = upright ? 1 : 2;
    std::vector<Slot> slots;
    for (int o = -k; o <= k; ++o) {
        int i = index + o;
        bool middle = o == 0;
        Slot slot{o, std::nullopt, middle ? 150.0 : 96.0, middle ? 50.0 : 36.0, middle ? 1.0 : 0.42};
        // Places past either end keep a slot without a shelf, so the selection stays in the
        // middle: upright at index 0, an empty slot comes before shelves 0 and 1.
        if (i >= 0 && i < count) slot.shelf = i;
        slots.push_back(slot);
    }
    return slots;
}

std::string SystemsFull::counter(int index, int count) {
    return std::to_string(index + 1) + " / " + std::to_string(count);
}

}  // namespace vantile::screens
