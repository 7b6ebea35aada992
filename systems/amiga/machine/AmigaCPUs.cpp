// The two processors over the machine as their final bus; only step() and the rare
// operations go through AmigaCPU, bus accesses are inlined into the interpreters.

#include "cpu/m68000/M68000Execute.hpp"
#include "cpu/m68020/M68020Execute.hpp"
#include "systems/amiga/machine/AmigaCPUs.hpp"

// Builds both interpreters with the machine as their bus and wraps each in an AmigaCPU, so the
// machine drives either one through a single interface. The run loops execute one instruction,
// turn the processor's cycle count into colour clocks and let the machine catch up to that clock.
// Control comes back between instructions, when the machine sets frameDone or the requested clock
// is reached. Each wrapper keeps a reference to the machine, which must outlive it.
template class vantile::m68000::BasicM68000<vantile::amiga::AmigaMachine>;
template class vantile::m68020::BasicM68020<vantile::amiga::AmigaMachine>;

namespace vantile::amiga {

namespace {

class CPU68000 final : public AmigaCPU {
public:
    explicit CPU68000(AmigaMachine& m) : machine(m), cpu(m) {}
    int64_t& cycles() override { return cpu.cycles; }
    const uint32_t* regs() const override { return cpu.regs; }
    // The 68000 core's pc is reported one word back, here and in the trace hook; the 68020 core
    // supplies instrPC directly.
    uint32_t debugPC() const override { return cpu.pc - 2; }
    DebugState debugState() const override {
        return {cpu.supervisor, cpu.interruptMask, cpu.halted, cpu.stopped, cpu.otherSP};
    }
    void step() override { cpu.step(); }
    // Two processor clocks a colour clock.
    void runFrame() override {
        while (!machine.frameDone) {
            cpu.step();
            machine.catchUpTo(cpu.cycles >> 1);
        }
    }
    void runUntil(int64_t end) override {
        // The end is tested only between instructions, so the last one may carry the machine past
        // it.
        while (!machine.frameDone && machine.ccks < end) {
            cpu.step();
            machine.catchUpTo(cpu.cycles >> 1);
        }
    }
    void reset() override { cpu.reset(); }
    void setIRQ(int level) override { cpu.setIRQ(level); }
    void addWaitStates(int n) override { cpu.addWaitStates(n); }
    void installTrace(std::function<void(uint32_t)> hook) override {
        cpu.traceHook = [hook](m68000::BasicM68000<AmigaMachine>& c) { hook(c.pc - 2); };
    }
    AmigaMachine& machine;
    Amiga68000 cpu;
};

class CPU68020 final : public AmigaCPU {
public:
    // Only 24 address lines count: 0x40DFF096 reaches 0xDFF096.
    explicit CPU68020(AmigaMachine& m) : machine(m), cpu(m) { cpu.addressMask = 0xFFFFFF; }
    int64_t& cycles() override { return cpu.cycles; }
    const uint32_t* regs() const override { return cpu.regs; }
    uint32_t debugPC() const override { return cpu.instrPC; }
    DebugState debugState() const override {
        // The stack pointer not in use: the user's in supervisor mode, otherwise the interrupt
        // one. The trap trace finds the user stack through it.
        return {cpu.supervisor, cpu.interruptMask, cpu.halted, cpu.stopped, cpu.supervisor ? cpu.usp() : cpu.isp()};
    }
    void step() override { cpu.step(); }
    // Four processor clocks a colour clock.
    void runFrame() override {
        while (!machine.frameDone) {
            cpu.step();
            machine.catchUpTo(cpu.cycles >> 2);
        }
    }
    void runUntil(int64_t end) override {
        while (!machine.frameDone && machine.ccks < end) {
            cpu.step();
            machine.catchUpTo(cpu.cycles >> 2);
        }
    }
    void reset() override { cpu.reset(); }
    void setIRQ(int level) override { cpu.setIRQ(level); }
    void addWaitStates(int n) override { cpu.cycles += n; }
    void installTrace(std::function<void(uint32_t)> hook) override {
        cpu.traceHook = [hook](m68020::BasicM68020<AmigaMachine>& c) { hook(c.instrPC); };
    }
    AmigaMachine& machine;
    Amiga68020 cpu;
};

}  // namespace

std::unique_ptr<AmigaCPU> makeAmigaCPU(AmigaMachine& machine, bool mc68020) {
    if (mc68020) return std::make_unique<CPU68020>(machine);
    return std::make_unique<CPU68000>(machine);
}

}  // namespace vantile::amiga
