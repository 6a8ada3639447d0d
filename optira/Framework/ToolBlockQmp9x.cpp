// 9.x conversion of a tool block, and the 9.x field fetchers of this library.
#include <optira/Framework/ToolBlock.hpp>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <optira/Core/Exceptions.hpp>
#include <optira/Core/Qmp9xConverter.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>
#include <support/FrameworkMessages.hpp>

// The field fetchers: instances for int, bool, std::string, ToolCollection and ToolBlockScript.
namespace Zorvex::Optira::Qmp9xConverter {

namespace {

// Nothing, void or a null pointer.
bool IsEmptyValue(const rttr::variant& value)
{
    if (!value.is_valid()) {
        return true;
    }
    const rttr::type type = value.get_type();
    // Only an untyped null counts as empty. A null shared pointer keeps its own type in the
    // variant and is not caught here.
    return type == rttr::type::get<void>() || type == rttr::type::get<std::nullptr_t>();
}

void LogFieldError(const std::exception& error, const std::string& name)
{
    // An empty field gives, for example, "Bad Fetch, null variant, error for field:
    // link0SourceToolName".
    ObjectInfo::Log(ObjectInfo::LogError, std::string(error.what()) + ", error for field: " + name);
}

} // namespace

// The types must match exactly and no number is converted: a field holding a long long, asked for
// as int, throws.
template <class T>
T ObjectInfo::ConvertValue(const std::string& name, rttr::variant value) const
{
    if (value.get_type() == rttr::type::get<T>()) {
        return value.get_value<T>();
    }
    throw std::runtime_error("Bad Fetch of type " + rttr::type::get<T>().get_name().to_string() + " for field " + name +
                             ", was not correct type or an enum, was type " + value.get_type().get_name().to_string());
}

// The strict fetcher: an empty value or a wrong type throws to the caller. Qmp9xConvert uses it
// for numLinks and abortRunOnToolFailure_, so a block without a usable value for either does not
// convert.
template <class T>
T ObjectInfo::FetchValue(const std::string& name) const
{
    rttr::variant value = FieldAt(name).value;
    if (IsEmptyValue(value)) {
        throw std::runtime_error("Bad Fetch, null variant");
    }
    return ConvertValue<T>(name, std::move(value));
}

// The lenient fetcher. The result starts as the default and is replaced only by the last step of
// the try block, so any std::exception on the way leaves the default, writes a log entry and sets
// ok to false.
template <class T>
T ObjectInfo::FetchValueOrDefault(const std::string& name, T defaultValue, bool& ok) const
{
    ok = true;
    T result = std::move(defaultValue);
    try {
        const FieldRecord& field = FieldAt(name);
        // A flagged field returns the default with ok still true, and its value is not looked at.
        if (field.flag) {
            return result;
        }
        rttr::variant value = field.value;
        if (IsEmptyValue(value)) {
            throw std::runtime_error("Bad Fetch, null variant");
        }
        result = ConvertValue<T>(name, std::move(value));
    } catch (const std::exception& error) {
        LogFieldError(error, name);
        ok = false;
    }
    return result;
}

// Drops the ok result, so the caller sees null both for a failed fetch and for a reference to
// nothing; only the failure is logged.
template <class T>
std::shared_ptr<T> ObjectInfo::FetchObject(const std::string& name, void* objectTable) const
{
    bool ok = true;
    return FetchObjectOrDefault<T>(name, objectTable, std::shared_ptr<T>(), ok);
}

template <class T>
std::shared_ptr<T> ObjectInfo::FetchObjectOrDefault(const std::string& name, void* objectTable,
                                                    std::shared_ptr<T> defaultValue, bool& ok) const
{
    ok = true;
    std::shared_ptr<T> result = std::move(defaultValue);
    try {
        const long long referencedId = FieldAt(name).referencedId;
        const IObjectPtr object = Qmp9xConvert(referencedId, objectTable);
        result = std::dynamic_pointer_cast<T>(object);
    } catch (const ConversionNestingError&) {
        throw;
    } catch (const std::exception& error) {
        LogFieldError(error, name);
        ok = false;
    }
    return result;
}

// The template bodies are in this file, so other source files can link only to the instances
// listed here. A fetch of a further type needs its own line.
template int ObjectInfo::ConvertValue<int>(const std::string&, rttr::variant) const;
template bool ObjectInfo::ConvertValue<bool>(const std::string&, rttr::variant) const;
template std::string ObjectInfo::ConvertValue<std::string>(const std::string&, rttr::variant) const;
template int ObjectInfo::FetchValue<int>(const std::string&) const;
template bool ObjectInfo::FetchValue<bool>(const std::string&) const;
template std::string ObjectInfo::FetchValueOrDefault<std::string>(const std::string&, std::string, bool&) const;
template std::shared_ptr<Framework::Implementation::ToolBlockScript>
ObjectInfo::FetchObject<Framework::Implementation::ToolBlockScript>(const std::string&, void*) const;
template std::shared_ptr<Framework::Implementation::ToolBlockScript>
ObjectInfo::FetchObjectOrDefault<Framework::Implementation::ToolBlockScript>(
    const std::string&, void*, std::shared_ptr<Framework::Implementation::ToolBlockScript>, bool&) const;
// Serves the "mTools" and "_DisabledTools" fields of a block.
template std::shared_ptr<ToolCollection>
ObjectInfo::FetchObjectOrDefault<ToolCollection>(const std::string&, void*, std::shared_ptr<ToolCollection>,
                                                 bool&) const;

} // namespace Zorvex::Optira::Qmp9xConverter

namespace Zorvex::Optira::Framework {

using Optira::Implementation::ToolPinPtr;
using Optira::Implementation::ToolPinTrackingCollectionPtr;

namespace {

namespace Q = Qmp9xConverter;

// In saved links these two names stand for the block's own terminals in place of a contained tool.
const std::string kInputsToolName = "__INPUTS__";
const std::string kOutputsToolName = "__OUTPUTS__";

// The pin of this name, empty when none.
ToolPinPtr PinNamed(const ToolPinTrackingCollectionPtr& pins, const std::string& name)
{
    // A missing collection and an unknown name give the same empty result, and ItemByKey is asked
    // only for names that exist.
    if (!pins || !pins->ContainsKey(name)) {
        return nullptr;
    }
    return pins->ItemByKey(name);
}

// The block's tools by name, the first in collection order for a repeated
// name, as the collection's own lookup answers: made once for all the links.
using ToolsByName = std::unordered_map<std::string, IToolPtr>;

ToolsByName IndexToolsByName(const ToolBlock& block)
{
    ToolsByName index;
    for (const IToolPtr& tool : *block.Tools()) {
        if (tool) {
            index.emplace(tool->Name(), tool);
        }
    }
    return index;
}

// A link end: a block terminal when `toolName` is `terminalName` and the
// terminals hold the pin, else the pin of a contained tool (its outputs for a
// source, its inputs for a destination); empty when neither exists.
ToolPinPtr FindLinkEnd(const ToolBlock& block, const ToolsByName& tools, bool source, const std::string& toolName,
                       const std::string& pinName)
{
    if (toolName == (source ? kInputsToolName : kOutputsToolName)) {
        if (ToolPinPtr terminal = PinNamed(source ? block.Inputs() : block.Outputs(), pinName)) {
            return terminal;
        }
    }
    const auto found = tools.find(toolName);
    if (found == tools.end()) {
        return nullptr;
    }
    const IToolPtr& tool = found->second;
    return PinNamed(source ? tool->Outputs() : tool->Inputs(), pinName);
}

std::string LinkText(const std::string& sourceTool, const std::string& sourcePin, const std::string& destinationTool,
                     const std::string& destinationPin)
{
    // Used for log entries only, for example "A.Result -- > __OUTPUTS__.Count".
    return sourceTool + "." + sourcePin + " -- > " + destinationTool + "." + destinationPin;
}

// True when `block` is `tool` or lies among its nested tools.
bool HoldsBlock(const IToolPtr& tool, const ToolBlock* block, std::unordered_set<const ToolBlock*>& seen)
{
    const auto nested = std::dynamic_pointer_cast<ToolBlock>(tool);
    if (!nested) {
        return false;
    }
    if (nested.get() == block) {
        return true;
    }
    // Stops on a loop that does not pass through the block sought. When looking for A while B
    // holds C and C holds B, the second visit to B ends here instead of recursing forever.
    if (!seen.insert(nested.get()).second) {
        return false;
    }
    for (const IToolPtr& child : *nested->Tools()) {
        if (HoldsBlock(child, block, seen)) {
            return true;
        }
    }
    return false;
}

} // namespace

// The block as the converter creates it: shared, without its second construction phase.
std::shared_ptr<ToolBlock> CreateToolBlockForQmp9x() { return std::shared_ptr<ToolBlock>(new ToolBlock()); }

void ToolBlock::Qmp9xConvert(long long id, void* objectTable)
{
    ToolBase::Qmp9xConvert(id, objectTable);
    const Q::ObjectInfoPtr info = Q::TableOf(objectTable).At(id);
    const auto self = shared_from_this();
    bool ok = true;

    if (const auto tools = info->FetchObjectOrDefault<ToolCollection>("mTools", objectTable, nullptr, ok)) {
        for (const IToolPtr& tool : *tools) {
            // Saved references may close a loop of blocks; the tools-collection
            // handlers that refuse it are not connected yet.
            std::unordered_set<const ToolBlock*> seen;
            if (HoldsBlock(tool, this, seen)) {
                throw InvalidOperationException(Support::RkToolBlockChildOfItself);
            }
            tools_->Add(tool);
        }
    }
    if (const auto disabled = info->FetchObjectOrDefault<ToolCollection>("_DisabledTools", objectTable, nullptr, ok)) {
        for (const IToolPtr& tool : *disabled) {
            if (tool) {
                tool->setEnabled(false);
            }
        }
    }
    tools_->setParent(std::static_pointer_cast<IObject>(self));

    const int numLinks = info->FetchValue<int>("numLinks");
    // Every link has saved fields: a count beyond the fields is not believed.
    const long long linkCount = std::min<long long>(numLinks, static_cast<long long>(info->Fields().size()));
    if (linkCount < numLinks) {
        Q::ObjectInfo::Log(Q::ObjectInfo::LogWarning,
                           "numLinks " + std::to_string(numLinks) + " exceeds the " + std::to_string(linkCount) +
                               " saved fields; the links from index " + std::to_string(linkCount) + " on are left out");
    }
    const ToolsByName toolsByName = linkCount > 0 ? IndexToolsByName(*this) : ToolsByName();
    for (long long i = 0; i < linkCount; ++i) {
        std::string sourceTool;
        std::string sourcePin;
        std::string destinationTool;
        std::string destinationPin;
        try {
            const std::string prefix = "link" + std::to_string(i);
            sourceTool = info->FetchValueOrDefault<std::string>(prefix + "SourceToolName", std::string(), ok);
            sourcePin = info->FetchValueOrDefault<std::string>(prefix + "SourcePinName", std::string(), ok);
            destinationTool = info->FetchValueOrDefault<std::string>(prefix + "DestToolName", std::string(), ok);
            destinationPin = info->FetchValueOrDefault<std::string>(prefix + "DestPinName", std::string(), ok);

            const ToolPinPtr source = FindLinkEnd(*this, toolsByName, true, sourceTool, sourcePin);
            if (!source) {
                Q::ObjectInfo::Log(Q::ObjectInfo::LogWarning,
                                   Support::RkCreateLinkFailed +
                                       LinkText(sourceTool, sourcePin, destinationTool, destinationPin));
                continue;
            }
            const ToolPinPtr destination = FindLinkEnd(*this, toolsByName, false, destinationTool, destinationPin);
            if (!destination) {
                Q::ObjectInfo::Log(Q::ObjectInfo::LogWarning,
                                   Support::RkCreateLinkFailed +
                                       LinkText(sourceTool, sourcePin, destinationTool, destinationPin));
                continue;
            }
            AsLinkManager().AddLink(*source, *destination);
        } catch (...) {
            Q::ObjectInfo::Log(Q::ObjectInfo::LogError,
                               Support::RkCreateLinkWithExistingToolFailed +
                                   LinkText(sourceTool, sourcePin, destinationTool, destinationPin));
            throw;
        }
    }

    abortRunOnToolFailure_ = info->FetchValue<bool>("abortRunOnToolFailure_");

    // The second phase connects every link: one connection per link, as after a load.
    linkConnections_.clear();
    OnFinalConstruct();

    if (const auto script = info->FetchObject<Implementation::ToolBlockScript>("mScript", objectTable)) {
        const auto owner = script->Parent();
        if (owner && owner != self) {
            // Another block holds this script already: this block takes a copy of its text.
            script_->setSource(script->Source());
            script_->setName(script->Name());
            script_->setBuildMode(script->BuildMode());
        } else {
            script_ = script;
            script_->setParent(self);
        }
    }
}

namespace {

// Registered with the core's converter while the library is loaded.
struct ToolBlockQmp9xRegistration {
    ToolBlockQmp9xRegistration()
    {
        // Creating and filling are separate functions: the first makes an empty shared block, the
        // second reads the saved fields into it. The cast in the second relies on receiving an
        // object made by the first.
        Q::RegisterConverter(
            Qmp9xToolBlockClassName, [] { return IObjectPtr(CreateToolBlockForQmp9x()); },
            [](const IObjectPtr& object, long long id, Q::ObjectTable& table) {
                std::dynamic_pointer_cast<ToolBlock>(object)->Qmp9xConvert(id, &table);
            });
    }
    ~ToolBlockQmp9xRegistration() { Q::UnregisterConverter(Qmp9xToolBlockClassName); }
};

// Its constructor runs when the library loads and its destructor when it unloads, which ties the
// converter entry to the library's lifetime.
const ToolBlockQmp9xRegistration registration;

} // namespace

} // namespace Zorvex::Optira::Framework
