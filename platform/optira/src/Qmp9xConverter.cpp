#include <optira/Core/Qmp9xConverter.hpp>

#include <iostream>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace Zorvex::Optira::Qmp9xConverter {

namespace {

const char* const kMissingKey = "invalid map<K, T> key";

struct Converter {
    ConvertFunction convert;
    CreateFunction create;
    FillFunction fill;
};

std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, Converter>& Registry()
{
    static std::map<std::string, Converter> registry;
    return registry;
}

std::mutex& LogMutex()
{
    static std::mutex mutex;
    return mutex;
}

ObjectInfo::LogSink& Sink()
{
    static ObjectInfo::LogSink sink;
    return sink;
}

// The converter is copied out so that it runs after the lock is released. Converters can call back
// into conversion, which would deadlock on this non-recursive mutex if it were still held.
bool FindConverter(const std::string& className, Converter& out)
{
    const std::lock_guard<std::mutex> lock(RegistryMutex());
    const auto it = Registry().find(className);
    if (it == Registry().end()) {
        return false;
    }
    out = it->second;
    return true;
}

} // namespace

ObjectInfo::ObjectInfo(std::string className) : className_(std::move(className)) {}

bool ObjectInfo::HasField(const std::string& name) const { return fields_.count(name) != 0; }

// Returns null for an unknown name. The pointer is borrowed: adding a field of the same name
// replaces the record and may destroy the one it points to.
const FieldRecord* ObjectInfo::Field(const std::string& name) const
{
    const auto it = fields_.find(name);
    return it == fields_.end() ? nullptr : it->second.get();
}

const FieldRecord& ObjectInfo::FieldAt(const std::string& name) const
{
    const FieldRecord* field = Field(name);
    if (field == nullptr) {
        throw std::out_of_range(kMissingKey);
    }
    return *field;
}

ObjectInfo& ObjectInfo::AddField(const std::string& name, rttr::variant value, long long referencedId, bool flag)
{
    auto field = std::make_shared<FieldRecord>();
    field->value = std::move(value);
    field->referencedId = referencedId;
    field->flag = flag;
    fields_[name] = std::move(field);
    return *this;
}

ObjectInfo& ObjectInfo::AddReference(const std::string& name, long long referencedId)
{
    // The identifier is stored twice, as the field's value and as its reference.
    return AddField(name, rttr::variant(referencedId), referencedId, false);
}

void ObjectInfo::Log(int level, const std::string& text)
{
    LogSink sink;
    {
        const std::lock_guard<std::mutex> lock(LogMutex());
        // The sink is copied and called without the lock, so it may itself log or replace the
        // sink. The fallback to standard error holds the lock to keep messages from mixing.
        sink = Sink();
    }
    if (sink) {
        sink(level, text);
        return;
    }
    const std::lock_guard<std::mutex> lock(LogMutex());
    std::cerr << "9.x conversion [" << level << "]: " << text << '\n';
}

// The previous sink is returned so a caller can put it back; an empty sink restores output to
// standard error.
ObjectInfo::LogSink ObjectInfo::SetLogSink(LogSink sink)
{
    const std::lock_guard<std::mutex> lock(LogMutex());
    LogSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

ObjectTable::ObjectTable() = default;
ObjectTable::~ObjectTable() = default;

ObjectInfo& ObjectTable::Add(long long id, const std::string& className)
{
    auto info = std::make_shared<ObjectInfo>(className);
    ObjectInfo& result = *info;
    objects_[id] = std::move(info);
    // Reusing an identifier replaces its record, so an object converted from the old one must be
    // forgotten.
    converted_.erase(id);
    return result;
}

bool ObjectTable::Contains(long long id) const { return objects_.count(id) != 0; }

ObjectInfoPtr ObjectTable::At(long long id) const
{
    const auto it = objects_.find(id);
    if (it == objects_.end()) {
        throw std::out_of_range(kMissingKey);
    }
    return it->second;
}

ObjectInfoPtr ObjectTable::Find(long long id) const
{
    const auto it = objects_.find(id);
    return it == objects_.end() ? ObjectInfoPtr() : it->second;
}

// Null means either not yet converted or converted to null.
IObjectPtr ObjectTable::Converted(long long id) const
{
    const auto it = converted_.find(id);
    return it == converted_.end() ? IObjectPtr() : it->second;
}

void ObjectTable::SetConverted(long long id, IObjectPtr object) { converted_[id] = std::move(object); }

void ObjectTable::ClearConverted() { converted_.clear(); }

ObjectTable& TableOf(void* objectTable)
{
    if (objectTable == nullptr) {
        throw std::invalid_argument("Qmp9xConvert: no object table");
    }
    // The cast cannot check its input, so the pointer must really refer to an ObjectTable.
    return *static_cast<ObjectTable*>(objectTable);
}

void RegisterConverter(const std::string& className9x, ConvertFunction convert)
{
    const std::lock_guard<std::mutex> lock(RegistryMutex());
    // Registering a name again replaces its converter. The empty create and fill functions mark
    // the one-step form, which conversion recognises by a non-empty convert function.
    Registry()[className9x] = Converter{std::move(convert), nullptr, nullptr};
}

void RegisterConverter(const std::string& className9x, CreateFunction create, FillFunction fill)
{
    const std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry()[className9x] = Converter{nullptr, std::move(create), std::move(fill)};
}

bool UnregisterConverter(const std::string& className9x)
{
    const std::lock_guard<std::mutex> lock(RegistryMutex());
    return Registry().erase(className9x) != 0;
}

bool HasConverter(const std::string& className9x)
{
    const std::lock_guard<std::mutex> lock(RegistryMutex());
    return Registry().count(className9x) != 0;
}

// One conversion open on the stack of a table; the outermost one ends the
// bookkeeping of the call.
class ConversionScope {
public:
    explicit ConversionScope(ObjectTable& table) : table_(table)
    {
        if (table_.depth_ >= kMaxConversionNesting) {
            throw ConversionNestingError("Qmp9xConvert: the saved objects nest more than " +
                                     std::to_string(kMaxConversionNesting) + " levels deep");
        }
        ++table_.depth_;
    }
    ~ConversionScope()
    {
        if (--table_.depth_ == 0) {
            table_.handedOut_.clear();
            table_.convertedInCall_.clear();
        }
    }
    ConversionScope(const ConversionScope&) = delete;
    ConversionScope& operator=(const ConversionScope&) = delete;

private:
    ObjectTable& table_;
};

IObjectPtr Qmp9xConvert(long long id, ObjectTable& table)
{
    if (const auto it = table.converted_.find(id); it != table.converted_.end()) {
        if (const auto open = table.inProgress_.find(id); open != table.inProgress_.end() && open->second) {
            table.handedOut_.insert(id);
        }
        return it->second;
    }
    const ConversionScope scope(table);
    const ObjectInfoPtr info = table.Find(id);
    if (!info) {
        throw std::invalid_argument("Qmp9xConvert: no object with identifier " + std::to_string(id));
    }
    Converter converter;
    if (!FindConverter(info->ClassName(), converter)) {
        throw std::runtime_error("Qmp9xConvert: no converter for the 9.x class \"" + info->ClassName() + "\"");
    }
    if (table.inProgress_[id]) {
        throw std::runtime_error("Qmp9xConvert: object " + std::to_string(id) + " refers back to itself");
    }
    table.inProgress_[id] = true;
    const std::size_t firstInFill = table.convertedInCall_.size();
    IObjectPtr object;
    try {
        if (converter.convert) {
            object = converter.convert(id, table);
            table.converted_[id] = object;
        } else {
            object = converter.create ? converter.create() : IObjectPtr();
            table.converted_[id] = object;
            if (converter.fill) {
                converter.fill(object, id, table);
            }
        }
        table.inProgress_.erase(id);
        table.handedOut_.erase(id);
        table.convertedInCall_.push_back(id);
    } catch (...) {
        table.inProgress_.erase(id);
        table.converted_.erase(id);
        if (table.handedOut_.erase(id) != 0) {
            for (std::size_t i = firstInFill; i < table.convertedInCall_.size(); ++i) {
                table.converted_.erase(table.convertedInCall_[i]);
            }
            table.convertedInCall_.resize(firstInFill);
        }
        throw;
    }
    return object;
}

IObjectPtr Qmp9xConvert(long long id, void* objectTable) { return Qmp9xConvert(id, TableOf(objectTable)); }

} // namespace Zorvex::Optira::Qmp9xConverter
