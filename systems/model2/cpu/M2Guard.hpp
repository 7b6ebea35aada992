#pragma once
// The boundary of the flat functions: no exception crosses it. A device's fatal
// error (m2_fatal) or any other exception is caught, its text kept in the handle and
// the handle marked failed; the processor runs no more until it is reset.
#include "systems/model2/cpu/M2CPU.hpp"

#include <exception>
#include <string>

namespace vantile::model2 {

// Handle needs `std::string error` and `bool failed`. True when fn returned normally.
template <class Handle, class Fn>
bool m2_guarded(Handle* handle, Fn&& fn) noexcept
{
    try {
        fn();
        return true;
    } catch (const m2_fatal& e) {
        handle->error = e.message();
    } catch (const std::exception& e) {
        handle->error = e.what();
        if (handle->error.empty()) handle->error = "unexpected error";
    } catch (...) {
        handle->error = "unexpected error";
    }
    handle->failed = true;
    return false;
}

}  // namespace vantile::model2
