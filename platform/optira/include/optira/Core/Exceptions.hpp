#pragma once

#include <exception>
#include <memory>
#include <string>

#include <plix/BaseException.hpp>

#include <optira/Core/Export.hpp>

namespace Zorvex::Optira {

class OptiraException;
using OptiraExceptionPtr = std::shared_ptr<const OptiraException>;

// Root of the core library's errors; each is built from one message text.
class ZORVEX_OPTIRA_CORE_API OptiraException : public std::exception, public virtual Plix::IException {
public:
    explicit OptiraException(std::string message);
    OptiraException(const OptiraException&) = default;
    ~OptiraException() override;

    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    std::string ToString() const override { return message_; }

    // A copy of the exception with its dynamic type kept.
    virtual OptiraExceptionPtr Clone() const;
    // Throws the exception with its dynamic type kept.
    [[noreturn]] virtual void Rethrow() const;

private:
    std::string message_;
};

#define ZORVEX_OPTIRA_DECLARE_EXCEPTION(Name, Base)                                                                    \
    class ZORVEX_OPTIRA_CORE_API Name : public Base {                                                                  \
    public:                                                                                                            \
        explicit Name(std::string message) : Base(std::move(message)) {}                                               \
        OptiraExceptionPtr Clone() const override { return std::make_shared<Name>(*this); }                            \
        [[noreturn]] void Rethrow() const override { throw Name(*this); }                                              \
    }

ZORVEX_OPTIRA_DECLARE_EXCEPTION(InvalidOperationException, OptiraException);
ZORVEX_OPTIRA_DECLARE_EXCEPTION(ArgumentException, OptiraException);
ZORVEX_OPTIRA_DECLARE_EXCEPTION(ArgumentNullException, ArgumentException);
ZORVEX_OPTIRA_DECLARE_EXCEPTION(ArgumentOutOfRangeException, ArgumentException);
ZORVEX_OPTIRA_DECLARE_EXCEPTION(InvalidCastException, OptiraException);
ZORVEX_OPTIRA_DECLARE_EXCEPTION(ScriptException, OptiraException);
ZORVEX_OPTIRA_DECLARE_EXCEPTION(SerializationException, OptiraException);
ZORVEX_OPTIRA_DECLARE_EXCEPTION(CollectionIndexException, ArgumentOutOfRangeException);

// An error that wraps another one.
class ZORVEX_OPTIRA_CORE_API CompositeException : public OptiraException {
public:
    CompositeException(std::string message, OptiraExceptionPtr innerException);
    const OptiraExceptionPtr& InnerException() const noexcept { return innerException_; }
    OptiraExceptionPtr Clone() const override;
    [[noreturn]] void Rethrow() const override;

private:
    OptiraExceptionPtr innerException_;
};

// Throws the error for an index outside a collection.
[[noreturn]] ZORVEX_OPTIRA_CORE_API void ThrowInvalidCollectionIndexException();

// Resource texts of the core library, filled by a positional formatter.
namespace Strings {
// %1: the argument's name.
ZORVEX_OPTIRA_CORE_API extern const std::string IDS_Zor_InvalidArgNull_1;
// %1: the argument's name, %2: its value, %3: the valid range.
ZORVEX_OPTIRA_CORE_API extern const std::string IDS_Zor_InvalidArgRange_3;
// %1: destination tool, %2: destination pin, %3: source tool, %4: source pin, %5: the error.
ZORVEX_OPTIRA_CORE_API extern const std::string RkDataBindingFailed;
// %1: what was attempted.
ZORVEX_OPTIRA_CORE_API extern const std::string RkScriptNotCompiled;
ZORVEX_OPTIRA_CORE_API extern const std::string RkInvalidCollectionIndex;
ZORVEX_OPTIRA_CORE_API extern const std::string RkSerializationVersionMismatch;
} // namespace Strings

} // namespace Zorvex::Optira
