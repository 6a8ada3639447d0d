#pragma once

#include <cstdint>
#include <memory>

#include <cereal/access.hpp>
#include <cereal/types/base_class.hpp>
#include <rttr/type>

#include <optira/Framework/Implementation/InstantiationsForScriptCompileMessage.hpp>
#include <optira/Framework/Implementation/ScriptCompileMessage.hpp>

namespace Zorvex::Optira::Framework::Implementation {

// The observable list of a compile result's messages. Everything it does is
// CollectionBase's.
class ScriptCompileMessageCollection : public Optira::Implementation::CollectionBase<ScriptCompileMessagePtr> {
public:
    ScriptCompileMessageCollection();
    ~ScriptCompileMessageCollection() override;

    std::shared_ptr<ScriptCompileMessageCollection> shared_from_this();
    std::shared_ptr<const ScriptCompileMessageCollection> shared_from_this() const;

private:
    friend class cereal::access;

    // Loading fills the items directly: no event, no change flag.
    template <class Archive>
    void serialize(Archive& ar, std::uint32_t version)
    {
        if constexpr (Archive::is_loading::value) {
            CheckSerializationVersionMismatch(version, 1, "ScriptCompileMessageCollection::serialize()");
        }
        ar(cereal::base_class<Optira::Implementation::CollectionBase<ScriptCompileMessagePtr>>(this));
    }

    RTTR_ENABLE(Optira::Implementation::CollectionBase<ScriptCompileMessagePtr>)
};

using ScriptCompileMessageCollectionPtr = std::shared_ptr<ScriptCompileMessageCollection>;

// Reflection of ScriptCompileMessageCollection, its alias and its converters.
void RegisterScriptCompileMessageCollectionReflection();

} // namespace Zorvex::Optira::Framework::Implementation

ZORVEX_OPTIRA_SHARED_FROM_THIS_BASE(Zorvex::Optira::Framework::Implementation::ScriptCompileMessageCollection)
