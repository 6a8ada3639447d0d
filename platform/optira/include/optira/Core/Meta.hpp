#pragma once

#include <memory>
#include <string>
#include <vector>

#include <rttr/method.h>
#include <rttr/type>
#include <rttr/variant.h>

#include <plix/IObject.hpp>

#include <optira/Core/Export.hpp>

namespace Zorvex::Optira::Meta {

// A type's metadata as the browsing interfaces see it.
class ZORVEX_OPTIRA_CORE_API TypeMeta {
public:
    explicit TypeMeta(rttr::type type);
    TypeMeta(const TypeMeta&) = default;
    // One object serves every pin of its type (FromType): it is never assigned over.
    TypeMeta& operator=(const TypeMeta&) = delete;
    const rttr::type& Type() const noexcept { return type_; }
    // The reflected type name ("int", "Zorvex::Optira::Record", ...).
    const std::string& Name() const noexcept { return name_; }

    static std::shared_ptr<TypeMeta> FromType(const rttr::type& type);
    // The metadata of the dynamic type of `object` (the type itself for a
    // non-object value, the pointee's dynamic type for a shared object).
    static std::shared_ptr<TypeMeta> GetTypeMetaFromObject(const rttr::variant& object);

private:
    rttr::type type_;
    std::string name_;
};

using TypeMetaPtr = std::shared_ptr<TypeMeta>;

class ZORVEX_OPTIRA_CORE_API IMemberMeta : public virtual Plix::IObject {
public:
    virtual std::string MemberName() const = 0;
    RTTR_ENABLE(Plix::IObject)
};

class ZORVEX_OPTIRA_CORE_API IPropertyMeta : public virtual IMemberMeta {
public:
    virtual TypeMetaPtr PropertyType() const = 0;
    RTTR_ENABLE(IMemberMeta)
};

// A reflected method used as a property accessor.
class ZORVEX_OPTIRA_CORE_API MethodMeta {
public:
    explicit MethodMeta(rttr::method method);
    const rttr::method& Method() const noexcept { return method_; }
    std::string Name() const { return method_.get_name().to_string(); }

private:
    rttr::method method_;
};

using MethodMetaPtr = std::shared_ptr<MethodMeta>;

// A browsing property served by methods: the getter (and setter) called with
// `Argument`, for instance an item index.
class ZORVEX_OPTIRA_CORE_API FakePropertyMeta {
public:
    FakePropertyMeta(MethodMetaPtr getter, MethodMetaPtr setter, rttr::variant argument, std::string text);
    const MethodMetaPtr& Getter() const noexcept { return getter_; }
    const MethodMetaPtr& Setter() const noexcept { return setter_; }
    const rttr::variant& Argument() const noexcept { return argument_; }
    const std::string& Text() const noexcept { return text_; }

private:
    MethodMetaPtr getter_;
    MethodMetaPtr setter_;
    rttr::variant argument_;
    std::string text_;
};

using FakePropertyMetaPtr = std::shared_ptr<FakePropertyMeta>;
using FakePropertyList = std::vector<FakePropertyMetaPtr>;
using FakePropertyListPtr = std::shared_ptr<FakePropertyList>;

class ZORVEX_OPTIRA_CORE_API IHaveFakePropertyMeta : public virtual Plix::IObject {
public:
    virtual FakePropertyListPtr GetFakeProperties() const = 0;
    RTTR_ENABLE(Plix::IObject)
};

// One fake property per reflected method of `type` that takes no argument and
// returns a value, in the order the reflection library lists them.
ZORVEX_OPTIRA_CORE_API FakePropertyListPtr GetFakePropertiesForNoArgMethods(const rttr::type& type);

} // namespace Zorvex::Optira::Meta
