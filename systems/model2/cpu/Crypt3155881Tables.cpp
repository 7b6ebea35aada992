// The 315-5881's cipher boxes, key schedules, bit permutations and code trees. The
// chip's own values are not part of this build: until they are supplied here the
// tables below are neutral (no box output, no key bit scheduled, identity
// permutations, code trees whose every code produces nothing), so protected data
// reads back as its raw words with the chip's word pairing, and compressed streams
// read as zeros.
#include "systems/model2/cpu/Crypt3155881.hpp"

namespace vantile::model2 {

namespace {

Crypt3155881Tables make_neutral()
{
    Crypt3155881Tables t{};
    for (auto* set : {&t.fn1_sboxes, &t.fn2_sboxes})
        for (auto& round : *set)
            for (auto& box : round) {
                for (int& p : box.inputs) p = -1;
                for (int& p : box.outputs) p = -1;
            }
    for (auto& p : t.fn1_game_key_scheduling) p[0] = p[1] = -1;
    for (auto& p : t.fn2_game_key_scheduling) p[0] = p[1] = -1;
    for (auto& p : t.fn1_sequence_key_scheduling) p[0] = p[1] = -1;
    for (int& n : t.fn2_sequence_key_scheduling) n = -1;
    for (int& n : t.fn2_middle_result_scheduling) n = -1;
    for (int k = 0; k < 16; ++k) t.counter_permutation[k] = t.data_permutation[k] = t.result_permutation[k] = k;
    for (auto& tree : t.trees)
        for (auto& branch : tree)
            for (uint8_t& e : branch) e = 0xFF;
    t.supplied = false;
    return t;
}

}  // namespace

const Crypt3155881Tables& crypt3155881_builtin_tables()
{
    static const Crypt3155881Tables tables = make_neutral();
    return tables;
}

}  // namespace vantile::model2
