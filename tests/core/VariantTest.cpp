/*
 * Checks the helpers that compare variants, test them for null and turn them into shared pointers,
 * and the metadata that describes types and lists the properties of a collection. The comparison
 * and null tests run tables of variants, several of them holding the same object through different
 * pointer types. The property tests start from the list for a type and then check that a
 * collection instance extends it by one entry per item.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rttr/type>

#include <plix/ICollection.hpp>
#include <plix/IObject.hpp>

#include <optira/Core/Meta.hpp>
#include <optira/Core/RttrUtils.hpp>
#include <optira/Core/StringCollection.hpp>
#include <optira/Core/VariantCollection.hpp>
#include <support/VariantCast.hpp>

namespace Zorvex::Optira::Tests {
namespace {

using Framework::Support::VariantToSharedPtr;
using Plix::IObject;
using Plix::IObjectPtr;

// Two distinct objects of one class and one of another class, created anew for each test that
// declares it. That is enough to tell identity from mere equality of type.
struct Objects {
    std::shared_ptr<StringCollection> first = std::make_shared<StringCollection>();
    std::shared_ptr<StringCollection> second = std::make_shared<StringCollection>();
    std::shared_ptr<VariantCollection> other = std::make_shared<VariantCollection>();
};

TEST(VariantEqual, ComparesByIdentityAndValue)
{
    Objects o;
    const IObjectPtr firstAsObject = o.first;
    // These pointers view one object through different bases, whose addresses may differ under
    // multiple inheritance. Equality therefore has to be decided on the object and not on the
    // stored address.
    const std::shared_ptr<ChangedEventShareableBase> firstAsBase = o.first;
    const std::shared_ptr<Plix::ICountable> firstAsCountable = o.first;
    const std::shared_ptr<Meta::IHaveFakePropertyMeta> firstAsBrowsable = o.first;
    struct Case {
        const char* name;
        rttr::variant left;
        rttr::variant right;
        bool equal;
    };
    // Numbers compare by value across types, so 2 equals 2.0, but -1 must not equal 0xFFFFFFFF,
    // although converting -1 to a 32-bit unsigned gives exactly that number. Empty pointers,
    // nullptr and a missing value all count as equal.
    const std::vector<Case> cases = {
        {"copies of one pointer", o.first, std::shared_ptr<StringCollection>(o.first), true},
        {"derived and root pointer", o.first, firstAsObject, true},
        {"base and interface pointer", firstAsBase, firstAsBrowsable, true},
        {"pointer outside the object root", firstAsCountable, firstAsObject, true},
        {"raw and shared pointer", o.first.get(), o.first, true},
        {"different objects of one type", o.first, o.second, false},
        {"different objects and types", firstAsObject, o.other, false},
        {"empty pointers of two types", std::shared_ptr<StringCollection>(), IObjectPtr(), true},
        {"empty pointer and nullptr", IObjectPtr(), nullptr, true},
        {"empty pointer and no value", IObjectPtr(), rttr::variant(), true},
        {"object and empty pointer", o.first, IObjectPtr(), false},
        {"object and no value", o.first, rttr::variant(), false},
        {"ints", 7, 7, true},
        {"different ints", 7, 8, false},
        {"int and double of one value", 2, 2.0, true},
        {"int and unsigned of one value", 5, 5u, true},
        {"negative and unsigned", -1, 0xFFFFFFFFu, false},
        {"texts", std::string("abc"), std::string("abc"), true},
        {"different texts", std::string("abc"), std::string("abd"), false},
        {"text and number", std::string("1"), 1, false},
        {"number and object", 1, o.first, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RttrUtils::VariantEqual(c.left, c.right), c.equal);
        // The swapped call requires symmetry, so a conversion tried in one direction only would
        // fail here.
        EXPECT_EQ(RttrUtils::VariantEqual(c.right, c.left), c.equal);
    }
}

TEST(VariantNull, InvalidNullptrAndEmptyPointers)
{
    Objects o;
    struct Case {
        const char* name;
        rttr::variant value;
        bool null;
    };
    // Null means no value or an empty pointer. Zero and the empty string are ordinary values and
    // must not count as null.
    const std::vector<Case> cases = {
        {"no value", rttr::variant(), true},
        {"nullptr", nullptr, true},
        {"empty shared pointer", IObjectPtr(), true},
        {"empty raw pointer", static_cast<StringCollection*>(nullptr), true},
        {"object", o.first, false},
        {"zero", 0, false},
        {"empty text", std::string(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RttrUtils::VariantNull(c.value), c.null);
    }
}

TEST(VariantToSharedPtr, SharesTheObjectOrYieldsEmpty)
{
    Objects o;
    const IObjectPtr asObject = o.first;

    // A missing value, an empty pointer, a value that is no pointer and an object of another class
    // all yield an empty result instead of an exception.
    EXPECT_EQ(VariantToSharedPtr<StringCollection>(rttr::variant()), nullptr);
    EXPECT_EQ(VariantToSharedPtr<StringCollection>(IObjectPtr()), nullptr);
    EXPECT_EQ(VariantToSharedPtr<StringCollection>(std::string("text")), nullptr);
    EXPECT_EQ(VariantToSharedPtr<StringCollection>(42), nullptr);
    EXPECT_EQ(VariantToSharedPtr<StringCollection>(rttr::variant(o.other)), nullptr);

    const auto exact = VariantToSharedPtr<StringCollection>(rttr::variant(o.first));
    EXPECT_EQ(exact, o.first);

    const rttr::variant holdingObject = asObject;
    // At this point o.first, asObject, exact and the variant own the object, four owners in all.
    // The cast must add just one, which proves that it shares ownership and leaves no extra
    // reference behind.
    const long before = o.first.use_count();
    const auto fromObject = VariantToSharedPtr<StringCollection>(holdingObject);
    EXPECT_EQ(fromObject, o.first);
    EXPECT_EQ(o.first.use_count(), before + 1);
    // The cast must not convert the variant in place.
    EXPECT_TRUE(holdingObject.is_type<IObjectPtr>());

    const auto asInterface = VariantToSharedPtr<Plix::ICollection<std::string>>(rttr::variant(o.first));
    // The expected address goes through static_cast because the interface part may lie at another
    // address than the object itself.
    EXPECT_EQ(asInterface.get(), static_cast<Plix::ICollection<std::string>*>(o.first.get()));
}

TEST(TypeMeta, NamesStaticAndDynamicTypes)
{
    Objects o;
    EXPECT_EQ(Meta::TypeMeta::FromType(rttr::type::get<int>())->Name(), "int");
    // The variant holds an interface pointer, yet the name is that of the object it points to.
    EXPECT_EQ(Meta::TypeMeta::GetTypeMetaFromObject(rttr::variant(IObjectPtr(o.first)))->Name(),
              "Zorvex::Optira::StringCollection");
    EXPECT_EQ(Meta::TypeMeta::GetTypeMetaFromObject(rttr::variant(o.other))->Name(),
              "Zorvex::Optira::VariantCollection");
    EXPECT_EQ(Meta::TypeMeta::GetTypeMetaFromObject(rttr::variant(3.5))->Name(), "double");
    // With an empty pointer there is no object to ask, so the type of the pointer itself is
    // reported.
    EXPECT_EQ(Meta::TypeMeta::GetTypeMetaFromObject(rttr::variant(IObjectPtr()))->Type(),
              rttr::type::get<IObjectPtr>());
}

// Collects the display texts in list order, so whole lists can be compared in one expectation.
std::vector<std::string> Texts(const Meta::FakePropertyList& list)
{
    std::vector<std::string> texts;
    for (const auto& p : list) {
        texts.push_back(p->Text());
    }
    return texts;
}

TEST(FakeProperties, NoArgumentMethodsThenOnePerItem)
{
    const auto noArgs = Meta::GetFakePropertiesForNoArgMethods(rttr::type::get<StringCollection>());
    const auto texts = Texts(*noArgs);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Count"), texts.end());
    // Entries for methods are read-only: the getter takes no parameters and returns something, and
    // there is neither a setter nor an argument.
    for (const auto& p : *noArgs) {
        EXPECT_EQ(p->Getter()->Name(), p->Text());
        EXPECT_EQ(p->Getter()->Method().get_parameter_infos().size(), 0u);
        EXPECT_NE(p->Getter()->Method().get_return_type(), rttr::type::get<void>());
        EXPECT_EQ(p->Setter(), nullptr);
        EXPECT_FALSE(p->Argument().is_valid());
    }

    StringCollection empty;
    EXPECT_EQ(Texts(*empty.GetFakeProperties()), texts);

    StringCollection three{"x", "y", "z"};
    const auto list = three.GetFakeProperties();
    // The item entries come after the method entries, so item i is found at noArgs->size() + i.
    ASSERT_EQ(list->size(), noArgs->size() + 3);
    for (int i = 0; i < 3; ++i) {
        const auto& p = (*list)[noArgs->size() + static_cast<std::size_t>(i)];
        EXPECT_EQ(p->Getter()->Name(), "Item");
        ASSERT_NE(p->Setter(), nullptr);
        EXPECT_EQ(p->Setter()->Name(), "setItem");
        ASSERT_TRUE(p->Argument().is_type<int>());
        // The stored argument is the item's index. It is what tells the item entries apart, since
        // their text is empty and their getters share a name.
        EXPECT_EQ(p->Argument().get_value<int>(), i);
        EXPECT_EQ(p->Text(), "");
        // Invokes the getter on the interface reference with the index, and the result must match
        // a direct call of Item.
        EXPECT_EQ(p->Getter()->Method().invoke(static_cast<Plix::ICollection<std::string>&>(three), i)
                      .get_value<std::string>(),
                  three.Item(i));
    }
    // Neighbouring items have getter objects of their own instead of sharing one.
    EXPECT_NE((*list)[noArgs->size()]->Getter(), (*list)[noArgs->size() + 1]->Getter());

    VariantCollection variants{rttr::variant(1)};
    const auto variantList = variants.GetFakeProperties();
    ASSERT_FALSE(variantList->empty());
    // The last entry belongs to the single item, because items follow the methods, and so it must
    // have a setter.
    ASSERT_NE(variantList->back()->Setter(), nullptr);
}

} // namespace
} // namespace Zorvex::Optira::Tests
