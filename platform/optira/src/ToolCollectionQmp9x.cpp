// The 9.x converter of saved tool collections.
#include <optira/Core/Qmp9xConverter.hpp>

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include <optira/Core/ITool.hpp>
#include <optira/Core/ToolCollection.hpp>

namespace Zorvex::Optira::Qmp9xConverter {

namespace {

// Builds the collection from the fields "item0", "item1" and so on, converting each referenced
// object in turn. A missing or wrongly typed count fails the whole conversion, while a bad item is
// logged and left out, so the result may hold fewer tools than the count says. A negative count
// gives an empty collection.
IObjectPtr ConvertToolCollection(long long id, ObjectTable& table)
{
    const ObjectInfoPtr info = table.At(id);
    const rttr::variant& countValue = info->FieldAt("count").value;
    if (!countValue.is_type<int>()) {
        throw std::runtime_error("ToolCollection: \"count\" is not an int");
    }
    // An item is a field: a count beyond the fields is not believed.
    const long long count =
        std::min<long long>(countValue.get_value<int>(), static_cast<long long>(info->Fields().size()));

    const auto tools = std::make_shared<ToolCollection>();
    for (long long i = 0; i < count; ++i) {
        const std::string name = "item" + std::to_string(i);
        IToolPtr tool;
        try {
            tool = std::dynamic_pointer_cast<ITool>(Qmp9xConvert(info->FieldAt(name).referencedId, table));
        } catch (const ConversionNestingError&) {
            // Has to come before the std::exception handler: logged there, it would cost one item
            // and the loop would go on to the next.
            throw;
        } catch (const std::exception& error) {
            ObjectInfo::Log(ObjectInfo::LogError, std::string(error.what()) + ", error for field: " + name);
            continue;
        }
        if (!tool) {
            ObjectInfo::Log(ObjectInfo::LogWarning, "ToolCollection: " + name + " is not a tool");
            continue;
        }
        // Stands outside the try block, so an exception from Add ends the conversion.
        tools->Add(tool);
    }
    return tools;
}

// Registered while the library is loaded.
struct ToolCollectionRegistration {
    // Pairs with the destructor, so the converter table does not keep a pointer to this function
    // after the library is unloaded.
    ToolCollectionRegistration() { RegisterConverter(ToolCollectionClassName, &ConvertToolCollection); }
    ~ToolCollectionRegistration() { UnregisterConverter(ToolCollectionClassName); }
};

const ToolCollectionRegistration registration;

} // namespace

} // namespace Zorvex::Optira::Qmp9xConverter
