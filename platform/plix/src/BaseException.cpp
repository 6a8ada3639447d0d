/*
 * Moves the given text into the exception and serves it back, copied or as a borrowed C string.
 */
#include <plix/BaseException.hpp>

#include <utility>

namespace Zorvex::Plix {

BaseException::BaseException(std::string text) : text_(std::move(text)) {}

BaseException::~BaseException() = default;

std::string BaseException::ToString() const { return text_; }

const char* BaseException::what() const noexcept { return text_.c_str(); }

} // namespace Zorvex::Plix
