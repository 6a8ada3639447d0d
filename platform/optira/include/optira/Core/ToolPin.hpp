#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <rttr/type>
#include <rttr/variant.h>

#include <optira/Core/Archive.hpp>
#include <optira/Core/Enums.hpp>
#include <optira/Core/Fwd.hpp>
#include <optira/Core/Meta.hpp>
#include <optira/Core/TrackedItemBase.hpp>
#include <optira/Core/VariantArchive.hpp>

namespace Zorvex::Optira::Implementation {

// A tool's input or output: a named value of a declared type. Its parent is
// the tool's Inputs or Outputs collection, whose parent is the tool.
// In mode Value the pin holds its value; in mode Property the value is the
// property of the owning tool found at the pin's path.
class ZORVEX_OPTIRA_CORE_API ToolPin : public TrackedItemBase {
public:
    static constexpr std::int64_t SfValue = 0x4;
    static constexpr std::int64_t SfPath = 0x8;
    static constexpr std::int64_t SfMode = 0x10;
    static constexpr std::int64_t SfType = 0x20;

    ToolPin();
    // No identity and no type: loading reads them.
    explicit ToolPin(ForLoading);
    // `path` empty means the pin's name.
    ToolPin(const std::string& name, Meta::TypeMetaPtr type, PinModeConstants mode = PinModeConstants::Value,
            const std::string& path = std::string());
    ~ToolPin() override;

    static ToolPinPtr Create(const std::string& name, const rttr::type& type,
                             PinModeConstants mode = PinModeConstants::Value, const std::string& path = std::string());

    std::shared_ptr<ToolPin> shared_from_this();
    std::shared_ptr<const ToolPin> shared_from_this() const;

    bool IsInput() const;
    bool IsOutput() const;
    // The tool whose Inputs or Outputs hold the pin; empty when none.
    IToolPtr GetToolOwner() const;
    // The link manager (tool block) that contains the owning tool; empty when none.
    ILinkManagerPtr GetContainerAsILinkManager() const;
    // The Inputs or Outputs collection that holds the pin; empty when none.
    ToolPinTrackingCollectionPtr GetPinCollection() const;

    const std::string& Path() const noexcept { return path_; }
    void setPath(const std::string& path);
    PinModeConstants Mode() const noexcept { return mode_; }
    Meta::TypeMetaPtr Type() const { return type_; }

    // Mode Value: the value held (empty when none is set). Mode Property: the
    // owning tool's property at Path (dotted path allowed); InvalidOperationException
    // when the pin has no owning tool or the path names no property.
    rttr::variant Value() const;
    // Stores the value converted to the pin's type (mode Property: writes the
    // property). InvalidCastException when it cannot be converted. An empty
    // value or an empty pointer resets a pin in mode Value to its type's
    // default (0, the empty text, or nothing). Raises SfValue when the value
    // changed (mode Property: after every write).
    void setValue(const rttr::variant& value);

    // Whether a value of type `source` may flow into a pin of type `destination`:
    // the same type; any type into rttr::variant; arithmetic into arithmetic;
    // shared_ptr<A> into shared_ptr<B> when A derives from B. False for null metas.
    static bool CheckTypeCompatibilty(const Meta::TypeMetaPtr& source, const Meta::TypeMetaPtr& destination);

    // `value` converted to `target` by the pin rules; false when it cannot be.
    // Null pointers and empty values give an empty `converted`.
    static bool ConvertValue(const rttr::variant& value, const rttr::type& target, rttr::variant& converted);

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version);

private:
    void LoadState(const std::string& typeName, std::int32_t mode, const rttr::variant& value);

    std::string path_;
    PinModeConstants mode_ = PinModeConstants::Value;
    Meta::TypeMetaPtr type_;
    rttr::variant value_;

    RTTR_ENABLE(TrackedItemBase)
};

// Stored: the tracked-item part, the path, the mode (32 bits), the type's
// reflected name and, in mode Value, the value as a stored variant.
template <class Ar>
void ToolPin::serialize(Ar& ar, std::uint32_t version)
{
    if constexpr (std::is_base_of_v<cereal::detail::InputArchiveBase, Ar>) {
        CheckSerializationVersionMismatch(version, 1, "ToolPin::serialize()");
        ar(cereal::base_class<TrackedItemBase>(this));
        std::string path;
        Archive::String(ar, path);
        std::int32_t mode = 0;
        ar(mode);
        std::string typeName;
        Archive::String(ar, typeName);
        rttr::variant value;
        LoadVariantRecord(ar, value);
        path_ = path;
        LoadState(typeName, mode, value);
    } else {
        ar(cereal::base_class<TrackedItemBase>(this));
        Archive::String(ar, path_);
        ar(static_cast<std::int32_t>(mode_));
        Archive::String(ar, type_ ? type_->Name() : std::string());
        SaveVariant(ar, mode_ == PinModeConstants::Value ? value_ : rttr::variant());
    }
}

} // namespace Zorvex::Optira::Implementation

ZORVEX_OPTIRA_SHARED_FROM_THIS_BASE(Zorvex::Optira::Implementation::ToolPin)
ZORVEX_OPTIRA_LOADING_CONSTRUCTOR(Zorvex::Optira::Implementation::ToolPin)
