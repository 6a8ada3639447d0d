#pragma once

#include <type_traits>

#include <mono/metadata/exception.h>
#include <mono/metadata/object.h>

namespace Zorvex::Plix::Interop::Detail {

// Thrown inside an internal call to raise ArgumentNullException for a parameter.
struct ArgumentNullError {
    const char* parameter;
};

// Thrown inside an internal call to raise ArgumentException with a message.
struct ArgumentError {
    const char* message;
};

// The managed exception for the C++ exception being handled (call it only in a catch block).
MonoException* TranslateCurrentException() noexcept;

// Runs the body of an internal call. A C++ exception becomes a managed exception that is
// raised only after the body's C++ objects are destroyed: raising unwinds past native
// frames without running destructors, so nothing with a destructor may be alive here.
template <typename Body>
auto Guarded(Body&& body) -> decltype(body())
{
    using Result = decltype(body());
    MonoException* failure = nullptr;
    if constexpr (std::is_void_v<Result>) {
        try {
            body();
        } catch (...) {
            failure = TranslateCurrentException();
        }
        if (failure != nullptr) {
            mono_raise_exception(failure);
        }
    } else {
        static_assert(std::is_trivially_destructible_v<Result>, "internal calls return plain values");
        Result result{};
        try {
            result = body();
        } catch (...) {
            failure = TranslateCurrentException();
        }
        if (failure != nullptr) {
            mono_raise_exception(failure);
        }
        return result;
    }
}

} // namespace Zorvex::Plix::Interop::Detail
