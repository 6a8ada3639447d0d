/*
 * Supports reading and writing of binary archives: option-carrying archive classes, a version
 * check, checked loading of strings and flags, and limits on object nesting. Nesting depth lives
 * in per-thread counters that scoped guards raise and lower, loading and saving apart, so work on
 * one thread does not use up another's limit. Input that breaks a rule ends in an exception.
 */
#include <optira/Core/Archive.hpp>
#include <optira/Core/Detail/ArchiveTesting.hpp>

#include <algorithm>
#include <cstdint>
#include <string>

#include <optira/Core/Exceptions.hpp>

namespace Zorvex::Optira {
namespace {

// Fills %1, %2, ... of `text` with `args`; an unknown number stays as written.
std::string FormatPositional(const std::string& text, std::initializer_list<std::string> args)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 >= text.size() || text[i + 1] < '0' || text[i + 1] > '9') {
            result += text[i];
            continue;
        }
        std::size_t end = i + 1;
        std::size_t number = 0;
        // Digits are taken until the number exceeds the argument count, which also keeps it from
        // overflowing. With one argument, "%123" stops at 12, so "%12" is copied as written and
        // the 3 follows as plain text.
        while (end < text.size() && text[end] >= '0' && text[end] <= '9' && number <= args.size()) {
            number = number * 10 + static_cast<std::size_t>(text[end] - '0');
            ++end;
        }
        if (number >= 1 && number <= args.size()) {
            result += *(args.begin() + (number - 1));
        } else {
            result.append(text, i, end - i);
        }
        i = end - 1;
    }
    return result;
}

thread_local int openObjects = 0;
thread_local int savedObjects = 0;
thread_local int unlimitedSaves = 0;

} // namespace

OptiraBinaryOutputArchive::OptiraBinaryOutputArchive(std::ostream& stream, SerializerOptionsConstants options)
    : cereal::PortableBinaryOutputArchive(stream), options_(options)
{
}

OptiraBinaryOutputArchive::~OptiraBinaryOutputArchive() = default;

OptiraBinaryInputArchive::OptiraBinaryInputArchive(std::istream& stream, SerializerOptionsConstants options)
    : cereal::PortableBinaryInputArchive(stream), options_(options)
{
}

OptiraBinaryInputArchive::~OptiraBinaryInputArchive() = default;

void CheckSerializationVersionMismatch(std::uint32_t version, std::uint32_t expected, const std::string& routine)
{
    if (version != expected) {
        throw SerializationException(FormatPositional(Strings::RkSerializationVersionMismatch, {routine}));
    }
}

namespace Archive {

void LoadString(cereal::PortableBinaryInputArchive& ar, std::string& text)
{
    cereal::size_type size = 0;
    ar(cereal::make_size_tag(size));
    std::string loaded;
    // Grows the buffer by at most kChunk per read, so a huge stored size fails when the stream
    // runs out instead of allocating everything up front. The caller's text is replaced after the
    // last chunk, so a failed read leaves it unchanged.
    while (loaded.size() < size) {
        const auto step = static_cast<std::size_t>(std::min<cereal::size_type>(size - loaded.size(), kChunk));
        const std::size_t offset = loaded.size();
        loaded.resize(offset + step);
        ar(cereal::binary_data(&loaded[offset], step));
    }
    text = std::move(loaded);
}

void LoadBool(cereal::PortableBinaryInputArchive& ar, bool& value)
{
    std::uint8_t stored = 0;
    ar(stored);
    if (stored > 1) {
        throw SerializationException("A stored flag holds " + std::to_string(stored) + ", not 0 or 1.");
    }
    value = stored == 1;
}

NestingGuard::NestingGuard()
{
    // The check precedes the increment because a constructor that throws gets no destructor call;
    // counting first would leave the depth one too high on this thread.
    if (openObjects >= kMaxNesting) {
        throw SerializationException("The stored objects nest more than " + std::to_string(kMaxNesting) +
                                     " levels deep.");
    }
    ++openObjects;
}

NestingGuard::NestingGuard(Saving) : saving_(true)
{
    if (savedObjects >= kMaxNesting && unlimitedSaves == 0) {
        throw SerializationException("The objects to save nest more than " + std::to_string(kMaxNesting) +
                                     " levels deep.");
    }
    ++savedObjects;
}

NestingGuard::~NestingGuard() { --(saving_ ? savedObjects : openObjects); }

// A count rather than a flag, so scopes may overlap: the limit returns when the last one ends.
UnlimitedSaveNestingForTests::UnlimitedSaveNestingForTests() { ++unlimitedSaves; }

UnlimitedSaveNestingForTests::~UnlimitedSaveNestingForTests() { --unlimitedSaves; }

void CheckStoredPointerType(const std::shared_ptr<void>& stored, const std::type_info& type)
{
    if (!stored) {
        return;
    }
    // get_deleter gives null for a pointer made without a TypedDeleter, so one whose type cannot
    // be proven is refused like a wrong one. Empty pointers pass.
    const auto* deleter = std::get_deleter<TypedDeleter>(stored);
    if (deleter == nullptr || *deleter->type != type) {
        throw cereal::Exception(std::string("A stored pointer refers to an object of another type than ") +
                                type.name());
    }
}

} // namespace Archive

} // namespace Zorvex::Optira
