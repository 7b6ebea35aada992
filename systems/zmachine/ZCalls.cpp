// variables, routine calls, frames and the stack.
#include "systems/zmachine/ZMachine.hpp"

namespace vantile::zmachine {

// Looks at variable 0, the stack top, without popping it. Values below stackBase belong to
// callers, so a routine with nothing of its own on the stack reads 0.
uint16_t ZMachine::readVariableInPlace(int variable) {
    if (variable == 0)
        return static_cast<int64_t>(stack.size()) > frames.back().stackBase ? stack.back() : 0;
    return readVariable(variable);
}

// Replaces the stack top for variable 0 instead of pushing. If this routine has no value there,
// the ordinary write takes over.
void ZMachine::writeVariableInPlace(int variable, uint16_t value) {
    if (variable == 0 && static_cast<int64_t>(stack.size()) > frames.back().stackBase) {
        stack.back() = value;
        return;
    }
    writeVariable(variable, value);
}

// A store of 0 or more names the variable for the result, -2 sends it to interruptResult and -1
// drops it. The pc must already be past the calling instruction's store byte, as it becomes the
// return address.
void ZMachine::call(int64_t address, const uint16_t* arguments, int count, int store) {
    // Calling address 0 makes no frame and gives the result 0 at once.
    if (address == 0) {
        if (store == -2)
            interruptResult = 0;
        else if (store >= 0)
            writeVariable(store, 0);
        return;
    }
    if (static_cast<int64_t>(frames.size()) >= maxFrames) {
        halt(depthText);
        return;
    }
    int n = readByte(address);
    if (n > 15) n = 15;
    ZFrame& frame = frames.emplace_back();  // built in place: a call allocates nothing
    frame.locals.assign(static_cast<size_t>(n), 0);
    int64_t code = address + 1;
    // Up to version 4 a starting value follows for each local: with 3 locals the code begins at
    // address + 7.
    if (version <= 4) {
        for (int i = 0; i < n; ++i) frame.locals[static_cast<size_t>(i)] = readWord(address + 1 + 2 * i);
        code = address + 1 + 2 * n;
    }
    // Arguments beyond the locals are dropped, but argumentCount keeps the number passed.
    for (int i = 0; i < n && i < count; ++i) frame.locals[static_cast<size_t>(i)] = arguments[i];
    frame.returnPC = pc;
    frame.storeVariable = store;
    frame.argumentCount = count;
    frame.stackBase = static_cast<int64_t>(stack.size());
    pc = code;
}

void ZMachine::returnFromRoutine(uint16_t value) {
    if (frames.size() < 2) {
        halt("The game returned from its main routine.");
        return;
    }
    // This reference dies with pop_back(), so the fields needed later are copied first.
    const ZFrame& frame = frames.back();
    const int64_t returnPC = frame.returnPC;
    const int store = frame.storeVariable;
    stack.resize(static_cast<size_t>(frame.stackBase));
    frames.pop_back();
    pc = returnPC;
    if (store >= 0)
        writeVariable(store, value);
    else if (store == -2)
        interruptResult = value;
}

// Frames are numbered from 0, the main routine, which can't be a target because it has no caller.
// Frames above the target are dropped, then the target itself returns the value.
void ZMachine::throwTo(int64_t frame, uint16_t value) {
    if (frame < 1 || frame >= static_cast<int64_t>(frames.size())) {
        halt("The game threw to a frame that doesn't exist.");
        return;
    }
    while (static_cast<int64_t>(frames.size()) - 1 > frame) {
        stack.resize(static_cast<size_t>(frames.back().stackBase));
        frames.pop_back();
    }
    returnFromRoutine(value);
}

}  // namespace vantile::zmachine
