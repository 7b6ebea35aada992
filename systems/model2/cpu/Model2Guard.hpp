#pragma once
// The boundary of the flat m2_ functions: no exception may leave them. A guarded call
// runs a device operation; whatever it throws (a device's m2_fatal, or anything else:
// an allocation failure, a logic error in a callback) is caught, its text kept in the
// handle and the device marked failed, so the board reads the message after its frame
// and the processor stays stopped until it is reset.
#include "systems/model2/cpu/Model2CPU.hpp"

#include <exception>
#include <string>

namespace vantile::model2 {

// What a flat handle keeps of its device's last failure.
struct m2_failure {
    std::string message;
    bool failed = false;

    void clear() noexcept
    {
        message.clear();
        failed = false;
    }
    // Null while no text is kept.
    const char* text() const noexcept { return message.empty() ? nullptr : message.c_str(); }
    void record(const char* text) noexcept
    {
        failed = true;
        try {
            message = text ? text : "";
        } catch (...) {
            message.clear();  // no memory for the text: the flag still tells
        }
    }
};

// Runs fn(); true when it returned normally. Never throws.
template <class Fn>
bool m2_guard(m2_failure& failure, Fn&& fn) noexcept
{
    try {
        fn();
        return true;
    } catch (const m2_fatal& e) {
        failure.record(e.what());
    } catch (const std::exception& e) {
        const char* what = e.what();
        failure.record(what && *what ? what : "device error with no message");
    } catch (...) {
        failure.record("device error: unknown exception");
    }
    return false;
}

}  // namespace vantile::model2
