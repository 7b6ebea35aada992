#pragma once
// The small device framework shared by the System 22 board's processors: a device with
// start and reset, and a processor with a slice runner, input lines and a list of the
// fields its saved record is made of, in order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantile::namco22 {

class Namco22Device {
public:
    virtual ~Namco22Device() = default;
    virtual void deviceStart() {}
    virtual void deviceReset() {}
};

class Namco22Processor : public Namco22Device {
public:
    struct saved_item {
        void* data;
        size_t size;
    };

    explicit Namco22Processor(uint32_t clock) : clock_(clock) {}

    virtual void execute_run() = 0;
    virtual void execute_set_input(int /*line*/, int /*state*/) {}
    virtual int execute_min_cycles() const { return 1; }
    virtual int execute_max_cycles() const { return 1; }

    void save_item(void* data, size_t size) { items_.push_back({data, size}); }
    const std::vector<saved_item>& saved_items() const { return items_; }
    size_t saved_size() const {
        size_t n = 0;
        for (const auto& i : items_) n += i.size;
        return n;
    }

    uint32_t clock() const { return clock_; }
    const std::string& tag() const { return tag_; }

protected:
    int32_t* icount_ptr_ = nullptr;
    std::string tag_ = "cpu";

private:
    uint32_t clock_;
    std::vector<saved_item> items_;
};

}  // namespace vantile::namco22
