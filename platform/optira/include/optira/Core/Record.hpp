#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <rttr/type>
#include <rttr/variant.h>

#include <optira/Core/Enums.hpp>
#include <optira/Core/Fwd.hpp>
#include <optira/Core/KeyedCollectionBase.hpp>
#include <optira/Core/Exceptions.hpp>
#include <optira/Core/ShareableBase.hpp>

namespace Zorvex::Optira {

// A node of a record tree: a key, an annotation and a content, with child records.
class ZORVEX_OPTIRA_CORE_API Record : public ChangedEventShareableBase {
public:
    static constexpr std::int64_t SfRecordKey = 0x1;
    static constexpr std::int64_t SfAnnotation = 0x2;
    static constexpr std::int64_t SfContent = 0x4;

    Record(std::string recordKey, rttr::type contentType, RecordUsageConstants usage, bool contentShared,
           rttr::variant content, std::string annotation);
    ~Record() override;

    const std::string& RecordKey() const noexcept { return recordKey_; }
    void setRecordKey(const std::string& key);
    const std::string& Annotation() const noexcept { return annotation_; }
    void setAnnotation(const std::string& annotation);
    const rttr::variant& Content() const noexcept { return content_; }
    void setContent(const rttr::variant& content);
    const rttr::type& ContentType() const noexcept { return contentType_; }
    RecordUsageConstants Usage() const noexcept { return usage_; }
    // Whether the content object is shared with its producer rather than owned by the record.
    bool ContentShared() const noexcept { return contentShared_; }
    // The child records; the collection is made on first use.
    const RecordCollectionPtr& SubRecords() const;
    // Whether the record has a child record; makes no collection.
    bool HasSubRecords() const noexcept;

    // Builds a record; its SubRecords collection is made when first asked for.
    static RecordPtr Create(std::string recordKey, rttr::type contentType, RecordUsageConstants usage,
                            bool contentShared, rttr::variant content, std::string annotation);

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version);

private:
    Record(); // for loading
    friend class cereal::access;

    std::string recordKey_;
    rttr::type contentType_ = rttr::variant().get_type();
    RecordUsageConstants usage_ = RecordUsageConstants::Result;
    bool contentShared_ = false;
    rttr::variant content_;
    std::string annotation_;
    mutable RecordCollectionPtr subRecords_;

    RTTR_ENABLE(ChangedEventShareableBase)
};

// The children of a record, in order, answering by RecordKey as well. Keys
// are read anew on every query; several records may share a key.
class ZORVEX_OPTIRA_CORE_API RecordCollection : public Implementation::KeyedCollectionBase<std::string, RecordPtr> {
public:
    RecordCollection();
    ~RecordCollection() override;

    // The record's key; empty for an empty pointer.
    std::string GetKeyForItem(const RecordPtr& item) const override;

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version);

    RTTR_ENABLE(Implementation::KeyedCollectionBase<std::string, RecordPtr>)
};

} // namespace Zorvex::Optira
