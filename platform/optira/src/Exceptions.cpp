/*
 * Implements the exception types that can be copied, stored and thrown again later, together with
 * the shared message texts.
 */
#include <optira/Core/Exceptions.hpp>

#include <utility>

namespace Zorvex::Optira {

OptiraException::OptiraException(std::string message) : message_(std::move(message)) {}

OptiraException::~OptiraException() = default;

// Copies exactly an OptiraException. A derived class must override both Clone and Rethrow, as
// CompositeException does, or its type and extra fields are lost.
OptiraExceptionPtr OptiraException::Clone() const { return std::make_shared<OptiraException>(*this); }

void OptiraException::Rethrow() const { throw OptiraException(*this); }

CompositeException::CompositeException(std::string message, OptiraExceptionPtr innerException)
    : OptiraException(std::move(message)), innerException_(std::move(innerException))
{
}

// The copy shares the inner exception with the original.
OptiraExceptionPtr CompositeException::Clone() const { return std::make_shared<CompositeException>(*this); }

void CompositeException::Rethrow() const { throw CompositeException(*this); }

void ThrowInvalidCollectionIndexException()
{
    throw CollectionIndexException(Strings::RkInvalidCollectionIndex);
}

namespace Strings {
// %1 to %5 mark where values go, so a reworded text must keep its numbers.
const std::string IDS_Zor_InvalidArgNull_1 = "Value cannot be null. Parameter name: %1";
const std::string IDS_Zor_InvalidArgRange_3 = "Argument %1 with value %2 is out of the range %3.";
const std::string RkDataBindingFailed = "Data binding to %1.%2 from %3.%4 failed: %5";
const std::string RkScriptNotCompiled = "Cannot %1 the script: it is not compiled.";
const std::string RkInvalidCollectionIndex = "Index was out of range. Must be non-negative and less than the size of the collection.";
const std::string RkSerializationVersionMismatch = "Persistence version mismatch in %1";
} // namespace Strings

} // namespace Zorvex::Optira
