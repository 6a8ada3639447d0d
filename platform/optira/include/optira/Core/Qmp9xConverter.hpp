#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <rttr/variant.h>

#include <plix/IObject.hpp>

#include <optira/Core/Archive.hpp>
#include <optira/Core/Export.hpp>

// Conversion of objects saved by the 9.x generation.
namespace Zorvex::Optira::Qmp9xConverter {

using Plix::IObjectPtr;

class ObjectTable;

// Converts the object `id` of `table` (declared in full below).
ZORVEX_OPTIRA_CORE_API IObjectPtr Qmp9xConvert(long long id, ObjectTable& table);

// One saved field: its value, the identifier of the object it refers to
// (-1 when none) and a flag (a fetch with a default keeps the default when set).
struct ZORVEX_OPTIRA_CORE_API FieldRecord {
    rttr::variant value;
    long long referencedId = -1;
    bool flag = false;
};

using FieldRecordPtr = std::shared_ptr<FieldRecord>;

// One saved object: its 9.x class name and its named fields.
class ZORVEX_OPTIRA_CORE_API ObjectInfo {
public:
    // Log levels.
    enum LogHeaderConstants : std::int32_t { LogInfo = 0, LogError = 1, LogWarning = 2 };
    using LogSink = std::function<void(int level, const std::string& text)>;

    explicit ObjectInfo(std::string className);

    const std::string& ClassName() const noexcept { return className_; }
    bool HasField(const std::string& name) const;
    // The field record, null when missing.
    const FieldRecord* Field(const std::string& name) const;
    // The field record; throws std::out_of_range "invalid map<K, T> key" when missing.
    const FieldRecord& FieldAt(const std::string& name) const;
    const std::map<std::string, FieldRecordPtr>& Fields() const noexcept { return fields_; }

    // Adds or replaces a field; returns *this for chaining.
    ObjectInfo& AddField(const std::string& name, rttr::variant value, long long referencedId = -1,
                         bool flag = false);
    // A field that refers to another object of the table.
    ObjectInfo& AddReference(const std::string& name, long long referencedId);

    // Writes one log line to the sink.
    static void Log(int level, const std::string& text);
    // Replaces the sink (an empty one restores the default, which writes to
    // stderr); returns the previous sink.
    static LogSink SetLogSink(LogSink sink);

    // Field fetchers: declared here, defined by the module that uses them.
    template <class T>
    T ConvertValue(const std::string& name, rttr::variant value) const;
    template <class T>
    T FetchValue(const std::string& name) const;
    template <class T>
    T FetchValueOrDefault(const std::string& name, T defaultValue, bool& ok) const;
    template <class T>
    std::shared_ptr<T> FetchObject(const std::string& name, void* objectTable) const;
    template <class T>
    std::shared_ptr<T> FetchObjectOrDefault(const std::string& name, void* objectTable, std::shared_ptr<T> defaultValue,
                                            bool& ok) const;

private:
    std::string className_;
    std::map<std::string, FieldRecordPtr> fields_;
};

using ObjectInfoPtr = std::shared_ptr<ObjectInfo>;

// The objects of a 9.x archive by identifier, and the objects converted from
// them so far (one per identifier).
class ZORVEX_OPTIRA_CORE_API ObjectTable {
public:
    ObjectTable();
    ~ObjectTable();
    ObjectTable(const ObjectTable&) = delete;
    ObjectTable& operator=(const ObjectTable&) = delete;

    // Adds (or replaces) the object with this identifier and returns it.
    ObjectInfo& Add(long long id, const std::string& className);
    bool Contains(long long id) const;
    // The object; throws std::out_of_range "invalid map<K, T> key" when missing.
    ObjectInfoPtr At(long long id) const;
    // The object, empty when missing.
    ObjectInfoPtr Find(long long id) const;
    const std::map<long long, ObjectInfoPtr>& Objects() const noexcept { return objects_; }

    // The object already converted from this identifier, empty when none.
    IObjectPtr Converted(long long id) const;
    void SetConverted(long long id, IObjectPtr object);
    // Forgets the converted objects.
    void ClearConverted();

private:
    friend IObjectPtr Qmp9xConvert(long long id, ObjectTable& table);
    friend class ConversionScope;
    std::map<long long, ObjectInfoPtr> objects_;
    std::map<long long, IObjectPtr> converted_;
    std::map<long long, bool> inProgress_;
    // Conversions open on the stack, outermost first.
    int depth_ = 0;
    // Identifiers whose object was handed out while it was still being filled.
    std::set<long long> handedOut_;
    // Identifiers converted since the outermost conversion began, in order.
    std::vector<long long> convertedInCall_;
};

// Conversions nested deeper than this are refused (std::runtime_error). A few
// levels below the loader's limit, so that whatever converts can be saved and
// loaded back: below the deepest converted tool its pins, their values and a
// block's script with its compile result take a few more levels in an archive.
inline constexpr int kMaxConversionNesting = Archive::kMaxNesting - 8;

// Thrown when conversions nest deeper than kMaxConversionNesting. Converters
// that forgive a failed field or item let it through: the whole conversion fails.
class ZORVEX_OPTIRA_CORE_API ConversionNestingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The table behind an untyped object table pointer (an ObjectTable*);
// throws std::invalid_argument for a null pointer.
ZORVEX_OPTIRA_CORE_API ObjectTable& TableOf(void* objectTable);

// Converts the object `id` of `table`: creates the current object and fills it.
using ConvertFunction = std::function<IObjectPtr(long long id, ObjectTable& table)>;
// Two-phase form: `create` makes the empty object, which is remembered for the
// identifier before `fill` runs, so objects that refer to each other convert.
using CreateFunction = std::function<IObjectPtr()>;
using FillFunction = std::function<void(const IObjectPtr& object, long long id, ObjectTable& table)>;

// Registers the converter of a 9.x class name (replacing an earlier one).
ZORVEX_OPTIRA_CORE_API void RegisterConverter(const std::string& className9x, ConvertFunction convert);
ZORVEX_OPTIRA_CORE_API void RegisterConverter(const std::string& className9x, CreateFunction create, FillFunction fill);
ZORVEX_OPTIRA_CORE_API bool UnregisterConverter(const std::string& className9x);
ZORVEX_OPTIRA_CORE_API bool HasConverter(const std::string& className9x);

// The 9.x class of a saved tool collection, registered at load: field "count"
// (int) and the references "item0", "item1", ... to its tools, in order. It
// converts to a ToolCollection; an item that fails to convert (logged at
// level 1) or is not a tool (level 2) is left out; at most one item per field
// of the object is read.
inline constexpr char ToolCollectionClassName[] = "ToolCollection";

// The object converted from `id`: the same object for an identifier already
// converted in `table`. Throws std::invalid_argument for an unknown identifier,
// std::runtime_error for a class without converter or a reference cycle met by
// a one-phase converter, ConversionNestingError (a std::runtime_error) for
// conversions nested deeper than kMaxConversionNesting; errors of the converter pass through (nothing is
// remembered for the identifier then). When a two-phase object fails after
// another object took it while it was being filled, the objects converted
// during its fill are forgotten too (any of them may hold the half-made
// object): a later reference converts them again.
ZORVEX_OPTIRA_CORE_API IObjectPtr Qmp9xConvert(long long id, ObjectTable& table);
// The same with the table handed over untyped (an ObjectTable*); throws
// std::invalid_argument for a null table.
ZORVEX_OPTIRA_CORE_API IObjectPtr Qmp9xConvert(long long id, void* objectTable);

} // namespace Zorvex::Optira::Qmp9xConverter
