#include <optira/Core/Record.hpp>

#include <utility>

#include <optira/Core/Archive.hpp>
#include <optira/Core/VariantArchive.hpp>

namespace Zorvex::Optira {

Record::Record() = default;

Record::Record(std::string recordKey, rttr::type contentType, RecordUsageConstants usage, bool contentShared,
               rttr::variant content, std::string annotation)
    : recordKey_(std::move(recordKey)),
      contentType_(contentType),
      usage_(usage),
      contentShared_(contentShared),
      content_(std::move(content)),
      annotation_(std::move(annotation))
{
}

Record::~Record() = default;

RecordPtr Record::Create(std::string recordKey, rttr::type contentType, RecordUsageConstants usage,
                         bool contentShared, rttr::variant content, std::string annotation)
{
    return std::make_shared<Record>(std::move(recordKey), contentType, usage, contentShared, std::move(content),
                                    std::move(annotation));
}

const RecordCollectionPtr& Record::SubRecords() const
{
    if (!subRecords_) {
        subRecords_ = std::make_shared<RecordCollection>();
    }
    return subRecords_;
}

bool Record::HasSubRecords() const noexcept { return subRecords_ && subRecords_->Count() > 0; }

void Record::setRecordKey(const std::string& key)
{
    if (key == recordKey_) {
        return;
    }
    recordKey_ = key;
    OnChanged_(SfRecordKey);
}

void Record::setAnnotation(const std::string& annotation)
{
    if (annotation == annotation_) {
        return;
    }
    annotation_ = annotation;
    OnChanged_(SfAnnotation);
}

// Unlike the key and annotation setters this compares nothing: setting an equal value still raises
// the event.
void Record::setContent(const rttr::variant& content)
{
    content_ = content;
    OnChanged_(SfContent);
}

template <class Ar>
void Record::serialize(Ar& ar, std::uint32_t version)
{
    if constexpr (std::is_base_of_v<cereal::detail::InputArchiveBase, Ar>) {
        CheckSerializationVersionMismatch(version, 1, "Record::serialize()");
        ar(cereal::base_class<ChangedEventShareableBase>(this));
        Archive::LoadString(ar, recordKey_);
        std::string typeName;
        Archive::LoadString(ar, typeName);
        contentType_ = typeName.empty() ? rttr::variant().get_type() : rttr::type::get_by_name(typeName);
        std::int32_t usage = 0;
        ar(usage);
        usage_ = static_cast<RecordUsageConstants>(usage);
        ar(contentShared_);
        // The content marker is a stored flag byte like any other.
        bool hasContent = false;
        Archive::LoadBool(ar, hasContent);
        content_ = rttr::variant();
        if (hasContent) {
            LoadVariantRecord(ar, content_);
            // Objects come back as IObjectPtr: restore the declared pointer type.
            if (contentType_.is_valid() && content_.get_type() != contentType_ && content_.can_convert(contentType_)) {
                rttr::variant converted = content_;
                if (converted.convert(static_cast<const rttr::type&>(contentType_))) {
                    content_ = std::move(converted);
                }
            }
        }
        Archive::LoadString(ar, annotation_);
        ar(subRecords_);
    } else {
        ar(cereal::base_class<ChangedEventShareableBase>(this));
        Archive::String(ar, recordKey_);
        Archive::String(ar, contentType_.is_valid() ? contentType_.get_name().to_string() : std::string());
        ar(static_cast<std::int32_t>(usage_));
        ar(contentShared_);
        const std::uint8_t hasContent = content_.is_valid() ? 1 : 0;
        ar(hasContent);
        if (hasContent == 1) {
            SaveVariant(ar, content_);
        }
        Archive::String(ar, annotation_);
        // Stored like any other collection, also when never used.
        ar(SubRecords());
    }
}

// The template body lives in this source file, so an archive type used elsewhere needs its own
// instantiation here.
template void Record::serialize<cereal::PortableBinaryOutputArchive>(cereal::PortableBinaryOutputArchive&,
                                                                     std::uint32_t);
template void Record::serialize<cereal::PortableBinaryInputArchive>(cereal::PortableBinaryInputArchive&,
                                                                    std::uint32_t);

RecordCollection::RecordCollection() = default;
RecordCollection::~RecordCollection() = default;

// A null item gets the empty key instead of being dereferenced.
std::string RecordCollection::GetKeyForItem(const RecordPtr& item) const
{
    return item ? item->RecordKey() : std::string();
}

template <class Ar>
void RecordCollection::serialize(Ar& ar, std::uint32_t version)
{
    if constexpr (std::is_base_of_v<cereal::detail::InputArchiveBase, Ar>) {
        CheckSerializationVersionMismatch(version, 1, "RecordCollection::serialize()");
    }
    ar(cereal::base_class<Implementation::KeyedCollectionBase<std::string, RecordPtr>>(this));
}

template void RecordCollection::serialize<cereal::PortableBinaryOutputArchive>(cereal::PortableBinaryOutputArchive&,
                                                                               std::uint32_t);
template void RecordCollection::serialize<cereal::PortableBinaryInputArchive>(cereal::PortableBinaryInputArchive&,
                                                                              std::uint32_t);

} // namespace Zorvex::Optira
