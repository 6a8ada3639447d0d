#include <optira/Core/RttrUtils.hpp>

#include <cstdint>
#include <string>
#include <type_traits>

#include <rttr/instance.h>
#include <rttr/type>

#include <plix/IObject.hpp>

namespace Zorvex::Optira::RttrUtils {
namespace {

bool IsPointerLike(const rttr::variant& value)
{
    const rttr::type type = value.get_type();
    return type.is_wrapper() || type.is_pointer() || type == rttr::type::get<std::nullptr_t>();
}

// The pointer a pointer-like variant holds, as a raw pointer variant.
rttr::variant RawPointer(const rttr::variant& value)
{
    rttr::variant raw = value;
    // A value that is not wrapped comes back unchanged. The loop stops after four layers, so the
    // result may still be a wrapper; callers test is_pointer() before they rely on it.
    for (int depth = 0; depth < 4 && raw.get_type().is_wrapper(); ++depth) {
        raw = raw.extract_wrapped_value();
    }
    return raw;
}

// Tested by comparison: building an rttr::instance over a null pointer binds
// a reference to null inside the reflection library.
bool IsNullRawPointer(const rttr::variant& raw) { return raw == rttr::variant(nullptr); }

// The address of the most-derived object behind a framework object pointer,
// or nullptr when the pointee is not an IObject.
const void* ObjectIdentity(const rttr::variant& raw)
{
    const rttr::type type = raw.get_type();
    if (!type.is_pointer() || !type.get_raw_type().is_class() || IsNullRawPointer(raw)) {
        return nullptr;
    }
    const rttr::instance instance(raw);
    const Plix::IObject* object = instance.try_convert<Plix::IObject>();
    // A dynamic_cast to const void* yields the start of the complete object. Pointers to two
    // different bases of one object can hold different addresses, yet get the same identity here.
    return object != nullptr ? dynamic_cast<const void*>(object) : nullptr;
}

bool PointersEqual(const rttr::variant& left, const rttr::variant& right)
{
    const rttr::variant leftRaw = RawPointer(left);
    const rttr::variant rightRaw = RawPointer(right);
    const void* leftObject = ObjectIdentity(leftRaw);
    const void* rightObject = ObjectIdentity(rightRaw);
    // If just one side is an IObject, the other identity is nullptr and the answer is false.
    if (leftObject != nullptr || rightObject != nullptr) {
        return leftObject == rightObject;
    }
    // Pointees outside the object model: the reflection library compares the
    // raw pointers it holds.
    return leftRaw.get_type().is_pointer() && rightRaw.get_type().is_pointer() && leftRaw == rightRaw;
}

// An arithmetic value widened without loss of its sign.
struct Number {
    // Tells which of s, u and f holds the value; the other two stay 0.
    enum class Kind { Signed, Unsigned, Floating } kind = Kind::Signed;
    std::int64_t s = 0;
    std::uint64_t u = 0;
    long double f = 0;
};

// Matches the exact type V without converting. On false the number is untouched, so ToNumber() can
// go on to the next type.
template <typename V>
bool TryNumber(const rttr::variant& value, Number& number)
{
    if (!value.is_type<V>()) {
        return false;
    }
    const V v = value.get_value<V>();
    if constexpr (std::is_floating_point_v<V>) {
        number.kind = Number::Kind::Floating;
        number.f = static_cast<long double>(v);
    } else if constexpr (std::is_signed_v<V>) {
        number.kind = Number::Kind::Signed;
        number.s = static_cast<std::int64_t>(v);
    } else {
        number.kind = Number::Kind::Unsigned;
        number.u = static_cast<std::uint64_t>(v);
    }
    return true;
}

// Stops at the first exact match. Types such as long and long long are distinct even at equal
// width, so both are listed; a type that is not listed gives false.
bool ToNumber(const rttr::variant& value, Number& number)
{
    return TryNumber<bool>(value, number) || TryNumber<char>(value, number) ||
           TryNumber<signed char>(value, number) || TryNumber<unsigned char>(value, number) ||
           TryNumber<short>(value, number) || TryNumber<unsigned short>(value, number) ||
           TryNumber<int>(value, number) || TryNumber<unsigned int>(value, number) ||
           TryNumber<long>(value, number) || TryNumber<unsigned long>(value, number) ||
           TryNumber<long long>(value, number) || TryNumber<unsigned long long>(value, number) ||
           TryNumber<float>(value, number) || TryNumber<double>(value, number) ||
           TryNumber<long double>(value, number) || TryNumber<wchar_t>(value, number) ||
           TryNumber<char16_t>(value, number) || TryNumber<char32_t>(value, number);
}

long double AsFloating(const Number& n)
{
    switch (n.kind) {
    case Number::Kind::Signed: return static_cast<long double>(n.s);
    case Number::Kind::Unsigned: return static_cast<long double>(n.u);
    case Number::Kind::Floating: break;
    }
    return n.f;
}

bool ArithmeticEqual(const rttr::variant& left, const rttr::variant& right)
{
    Number l;
    Number r;
    if (!ToNumber(left, l) || !ToNumber(right, r)) {
        return false;
    }
    using Kind = Number::Kind;
    // One floating side moves both into long double. Int 5 and double 5.0 are equal, but float
    // 0.1f and double 0.1 are not, because widening keeps their different binary values.
    if (l.kind == Kind::Floating || r.kind == Kind::Floating) {
        return AsFloating(l) == AsFloating(r);
    }
    if (l.kind == r.kind) {
        return l.kind == Kind::Signed ? l.s == r.s : l.u == r.u;
    }
    const Number& signedSide = l.kind == Kind::Signed ? l : r;
    const Number& unsignedSide = l.kind == Kind::Signed ? r : l;
    // The sign is tested before the cast. Without that, -1 would become 18446744073709551615 and
    // equal the largest 64-bit unsigned value.
    return signedSide.s >= 0 && static_cast<std::uint64_t>(signedSide.s) == unsignedSide.u;
}

} // namespace

bool VariantNull(const rttr::variant& value)
{
    if (!value.is_valid()) {
        return true;
    }
    const rttr::type type = value.get_type();
    if (type == rttr::type::get<std::nullptr_t>() || type == rttr::type::get<void>()) {
        return true;
    }
    // Reached with a typed value: a smart or raw pointer is null when the raw pointer inside is. A
    // wrapper that does not unwrap to a pointer is not null.
    if (type.is_wrapper() || type.is_pointer()) {
        const rttr::variant raw = RawPointer(value);
        return raw.get_type().is_pointer() && IsNullRawPointer(raw);
    }
    return false;
}

const void* VariantIdentity(const rttr::variant& value)
{
    if (VariantNull(value) || !IsPointerLike(value)) {
        return nullptr;
    }
    return ObjectIdentity(RawPointer(value));
}

bool VariantEqual(const rttr::variant& left, const rttr::variant& right)
{
    const bool leftNull = VariantNull(left);
    const bool rightNull = VariantNull(right);
    // Two nulls are equal whatever their types, so an empty variant equals a null shared pointer.
    // From here on both sides hold something.
    if (leftNull || rightNull) {
        return leftNull && rightNull;
    }
    const bool leftPointer = IsPointerLike(left);
    const bool rightPointer = IsPointerLike(right);
    // A pointer never equals a plain value, and what two pointers point to is not compared by
    // content.
    if (leftPointer || rightPointer) {
        return leftPointer && rightPointer && PointersEqual(left, right);
    }
    const rttr::type leftType = left.get_type();
    const rttr::type rightType = right.get_type();
    if (leftType.is_arithmetic() && rightType.is_arithmetic()) {
        return ArithmeticEqual(left, right);
    }
    const rttr::type stringType = rttr::type::get<std::string>();
    // Text equals only other std::string text; a number is not parsed or printed to find a match.
    if (leftType == stringType || rightType == stringType) {
        return leftType == rightType && left.get_value<std::string>() == right.get_value<std::string>();
    }
    // Keeps the library comparison to values of one type, since rttr may convert one side when the
    // types differ.
    if (leftType != rightType) {
        return false;
    }
    return left == right;
}

} // namespace Zorvex::Optira::RttrUtils
