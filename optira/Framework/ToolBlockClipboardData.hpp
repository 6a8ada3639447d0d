#pragma once

#include <cstdint>
#include <memory>

#include <cereal/access.hpp>
#include <rttr/type>
#include <rttr/variant.h>

#include <optira/Core/Archive.hpp>
#include <optira/Core/DataBinding.hpp>
#include <optira/Core/ShareableBase.hpp>
#include <optira/Core/ToolCollection.hpp>
#include <optira/Framework/ToolBlock.hpp>

namespace Zorvex::Optira::Framework::Implementation {

// Tools copied out of a tool block, with the links that run between them. The
// links refer to the copied tools only.
class ZORVEX_OPTIRA_FRAMEWORK_API ToolBlockClipboardData : public ShareableBase {
public:
    ToolBlockClipboardData();
    ~ToolBlockClipboardData() override;

    std::shared_ptr<ToolBlockClipboardData> shared_from_this();
    std::shared_ptr<const ToolBlockClipboardData> shared_from_this() const;

private:
    friend class cereal::access;
    friend class Zorvex::Optira::Framework::ToolBlock;
    // Lets tests read the copied tools and links.
    friend struct ToolBlockClipboardDataTestAccess;

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version);

    std::shared_ptr<ToolCollection> copiedTools_;
    std::shared_ptr<DataBindingCollection> copiedLinks_;

    RTTR_ENABLE(ShareableBase)
};

using ToolBlockClipboardDataPtr = std::shared_ptr<ToolBlockClipboardData>;

// The reflection constructor: a variant holding a new shared payload.
ZORVEX_OPTIRA_FRAMEWORK_API rttr::variant CreateToolBlockClipboardData();

void RegisterToolBlockClipboardDataReflection();

} // namespace Zorvex::Optira::Framework::Implementation

ZORVEX_OPTIRA_SHARED_FROM_THIS_BASE(Zorvex::Optira::Framework::Implementation::ToolBlockClipboardData)
