#pragma once
// The records behind the opaque TGP and TGPx4 handles of Model2FlatInterface.hpp: the processor
// followed by what it keeps of its last failure (the TGPx4's also keeps the
// board's FIFO callbacks and the device's two FIFO records).
#include "systems/model2/cpu/Model2FlatInterface.hpp"
#include "systems/model2/cpu/Model2Guard.hpp"
#include "systems/model2/cpu/MB86233.hpp"
#include "systems/model2/cpu/MB86235.hpp"

#include <string>

namespace vantile::model2 {

class vantile_tgp : public MB86234 {
public:
    vantile_tgp() : MB86234(Model2MachineConfig{}, "copro_tgp", nullptr, 50000000) {}
    ~vantile_tgp() override = default;
    void set_trace_words(uint32_t count)
    {
        set_trace(int32_t(count), "tgp");
        m_trace_word_address = true;
    }
    m2_failure failure;
};

class vantile_tgpx4 : public MB86235 {
public:
    vantile_tgpx4() : MB86235(Model2MachineConfig{}, "copro_tgpx4", nullptr, 20000000) {}
    ~vantile_tgpx4() override = default;
    m2_tgpx4_fifo_ops ops{};
    mb86235_fifo in{}, out{};
    m2_failure failure;
};

}  // namespace vantile::model2
