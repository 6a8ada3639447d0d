/*
 * Gives an item a random text id at construction and tells listeners when its id or name changes.
 * A rename announces the old and new names before the assignment, then reports the changed field;
 * a new id is only reported afterwards.
 */
#include <optira/Core/TrackedItemBase.hpp>

#include <cstdio>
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
    // Bits 12 to 15 become 4, so random 0xA7C3 prints as 47c3 in the third group. The next line
    // forces the top two bits to 10, so the fourth group starts with 8, 9, a or b.
    const std::uint64_t high = (engine() & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;
    const std::uint64_t low = (engine() & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
    // Room for 32 digits, 4 hyphens and the terminator.
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                  static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
    return std::string(text);
}

} // namespace Zorvex::Optira::Implementation
