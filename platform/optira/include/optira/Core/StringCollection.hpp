/*
 * Gives a list of texts its own shared type; apart from construction, typed shared pointers and a
 * versioned archive layer, its behaviour comes from CollectionBase.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include <optira/Core/CollectionBase.hpp>
#include <optira/Core/Fwd.hpp>

namespace Zorvex::Optira {

// An observable list of texts.
class ZORVEX_OPTIRA_CORE_API StringCollection : public Implementation::CollectionBase<std::string> {
public:
    StringCollection();
    StringCollection(std::initializer_list<std::string> items);
    ~StringCollection() override;

    // Hides the inherited shared_from_this, so callers get a StringCollection pointer without a
    // cast.
    std::shared_ptr<StringCollection> shared_from_this();
    std::shared_ptr<const StringCollection> shared_from_this() const;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version)
    {
        // Only loading checks the version, and does so before the base part is read.
        if constexpr (Implementation::CollectionDetail::IsLoading<Archive>()) {
            CheckSerializationVersionMismatch(version, 1, "StringCollection::serialize()");
        }
        ar(cereal::base_class<Implementation::CollectionBase<std::string>>(this));
    }

    RTTR_ENABLE(Implementation::CollectionBase<std::string>)
};

} // namespace Zorvex::Optira

// Must follow the closing namespace: the macro itself opens cereal::traits, which has to be the
// global one.
ZORVEX_OPTIRA_SHARED_FROM_THIS_BASE(Zorvex::Optira::StringCollection)
