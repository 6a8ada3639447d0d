#include <optira/Core/TrackedItemBase.hpp>

#include <string>
#include <random>

namespace Zorvex::Optira::Implementation {

TrackedItemBase::TrackedItemBase() : id_(NewID()) {}

TrackedItemBase::TrackedItemBase(std::string name) : id_(NewID()), name_(std::move(name)) {}

TrackedItemBase::~TrackedItemBase() = default;

void TrackedItemBase::setName(const std::string& name)
{
    // Setting the same name again raises nothing.
    if (name == name_) {
        return;
    }
    if (nameChangingEvent_.HasSubscribers()) {
        // Copies: a subscriber may look at the item while it runs.
        const std::string oldName = name_;
        nameChangingEvent_.Raise(oldName, name);
    }
    name_ = name;
    OnChanged_(SfName);
}

void TrackedItemBase::ReGuid()
{
    id_ = NewID();
    OnChanged_(SfID);
}

std::string TrackedItemBase::NewID()
{
    // Version 4 layout: 8-4-4-4-12 hexadecimal digits from 122 random bits.
    thread_local std::mt19937_64 engine([] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }());
    const std::uint64_t high = (engine() & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;
    const std::uint64_t low = (engine() & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
    // Formatted by hand: snprintf costs more than the rest of a new item.
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(36, '-');
    std::size_t at = 0;
    const auto put = [&text, &at](std::uint64_t bits, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
            text[at++] = kDigits[(bits >> shift) & 0xF];
        }
        ++at; // the dash that follows
    };
    put(high >> 32, 8);
    put((high >> 16) & 0xFFFF, 4);
    put(high & 0xFFFF, 4);
    put(low >> 48, 4);
    put(low & 0xFFFFFFFFFFFFULL, 12);
    return text;
}

} // namespace Zorvex::Optira::Implementation
