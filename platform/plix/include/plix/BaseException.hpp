/*
 * Gives the library an error that can be caught either as std::exception or through an interface
 * that yields its text.
 */
#pragma once

#include <exception>
#include <string>

#include <plix/Export.hpp>

namespace Zorvex::Plix {

class ZORVEX_PLIX_CORE_API IException {
public:
    virtual ~IException() = default;
    virtual std::string ToString() const = 0;
};

// The base library's error: a copyable exception built from one text.
class ZORVEX_PLIX_CORE_API BaseException : public std::exception, public virtual IException {
public:
    explicit BaseException(std::string text);
    BaseException(const BaseException&) = default;
    BaseException& operator=(const BaseException&) = default;
    ~BaseException() override;

    std::string ToString() const override;
    // The pointer leads into text_, so it dies with the exception or its reassignment.
    const char* what() const noexcept override;

private:
    std::string text_;
};

} // namespace Zorvex::Plix
