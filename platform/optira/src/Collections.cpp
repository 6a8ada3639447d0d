/*
 * Out-of-line members of the two ready-made collections, one of strings and one of rttr variants.
 * The initializer-list constructors hand their items to CollectionBase, while both
 * shared_from_this overloads narrow the pointer kept by ShareableBase to the named class.
 */
#include <optira/Core/StringCollection.hpp>
#include <optira/Core/VariantCollection.hpp>

namespace Zorvex::Optira {

StringCollection::StringCollection() = default;

StringCollection::StringCollection(std::initializer_list<std::string> items)
    : Implementation::CollectionBase<std::string>(items)
{
}

StringCollection::~StringCollection() = default;

std::shared_ptr<StringCollection> StringCollection::shared_from_this()
{
    // The cast is checked at run time and shares ownership with the existing owners. A pointer
    // that is not a StringCollection would come back empty.
    return std::dynamic_pointer_cast<StringCollection>(ShareableBase::shared_from_this());
}

std::shared_ptr<const StringCollection> StringCollection::shared_from_this() const
{
    return std::dynamic_pointer_cast<const StringCollection>(ShareableBase::shared_from_this());
}

VariantCollection::VariantCollection() = default;

VariantCollection::VariantCollection(std::initializer_list<rttr::variant> items)
    : Implementation::CollectionBase<rttr::variant>(items)
{
}

VariantCollection::~VariantCollection() = default;

std::shared_ptr<VariantCollection> VariantCollection::shared_from_this()
{
    return std::dynamic_pointer_cast<VariantCollection>(ShareableBase::shared_from_this());
}

std::shared_ptr<const VariantCollection> VariantCollection::shared_from_this() const
{
    return std::dynamic_pointer_cast<const VariantCollection>(ShareableBase::shared_from_this());
}

} // namespace Zorvex::Optira
