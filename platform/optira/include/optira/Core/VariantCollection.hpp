#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include <rttr/variant.h>

#include <optira/Core/CollectionBase.hpp>
#include <optira/Core/Fwd.hpp>

namespace Zorvex::Optira {

// An observable list of reflection values. Items are saved as stored-variant
// records (SaveVariant) and read through the installed variant loader, or
// LoadVariantRecord when none is installed.
class ZORVEX_OPTIRA_CORE_API VariantCollection : public Implementation::CollectionBase<rttr::variant> {
public:
    VariantCollection();
    VariantCollection(std::initializer_list<rttr::variant> items);
    ~VariantCollection() override;

    std::shared_ptr<VariantCollection> shared_from_this();
    std::shared_ptr<const VariantCollection> shared_from_this() const;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version)
    {
        if constexpr (Implementation::CollectionDetail::IsLoading<Archive>()) {
            CheckSerializationVersionMismatch(version, 1, "VariantCollection::serialize()");
        }
        ar(cereal::base_class<Implementation::CollectionBase<rttr::variant>>(this));
    }

    RTTR_ENABLE(Implementation::CollectionBase<rttr::variant>)
};

} // namespace Zorvex::Optira

ZORVEX_OPTIRA_SHARED_FROM_THIS_BASE(Zorvex::Optira::VariantCollection)
