#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <rttr/registration>

#include <optira/Core/DataBinding.hpp>
#include <optira/Core/Exceptions.hpp>
#include <optira/Core/PropertyWatcher.hpp>
#include <optira/Core/RttrUtils.hpp>
#include <optira/Core/ToolBase.hpp>
#include <optira/Core/Tools.hpp>

#include "core2/BindingsTestSupport.hpp"

namespace Zorvex::Optira::Core2Tests {

// A tool whose property "Level" throws while the tool is broken.
class FlakyTool : public Implementation::ToolBase {
public:
    static constexpr std::int64_t SfLevel = 0x80;

    FlakyTool() : ToolBase(PinModeConstants::Value) {}

    // FinalConstruct runs after make_shared, when the tool already has its shared owner.
    static std::shared_ptr<FlakyTool> Create()
    {
        auto tool = std::make_shared<FlakyTool>();
        tool->FinalConstruct();
        return tool;
    }

    // Reached by the name "Level" through reflection, so the exception passes through the property
    // access code before a binding sees it.
    double Level() const
    {
        if (broken_) {
            throw InvalidOperationException("sensor offline");
        }
        return level_;
    }
    // Both fields are stored before the change is raised, because a listener may call Level() from
    // inside the notification and must find the new state.
    void Set(double level, bool broken)
    {
        level_ = level;
        broken_ = broken;
        OnChanged_(SfLevel);
    }

protected:
    ToolResultConstants InternalRun(std::string&) override { return ToolResultConstants::Accept; }

private:
    double level_ = 0;
    bool broken_ = false;

    // Lets rttr find FlakyTool behind an IToolPtr; through the base type alone "Level" would be
    // unknown.
    RTTR_ENABLE(Implementation::ToolBase)
};

namespace {

using ::testing::HasSubstr;
using Tools::ScaleTool;
using Tools::ScaleToolPtr;

// Returns a binding that has already made its first update, so it has either carried the current
// value or holds an exception. Tests that need to observe or guard FinalConstruct construct the
// binding by hand.
DataBindingPtr Bind(rttr::variant source, const std::string& sourcePath, rttr::variant destination,
                    const std::string& destinationPath)
{
    auto binding = std::make_shared<DataBinding>(std::move(source), sourcePath, std::move(destination),
                                                 destinationPath);
    binding->FinalConstruct();
    return binding;
}

// Demands exactly a double, so a value carried without conversion, such as an int, is reported. A
// wrong type adds a failure and yields 0, which lets the test go on.
double AsDouble(const rttr::variant& value)
{
    EXPECT_TRUE(value.is_type<double>()) << value.get_type().get_name();
    return value.is_type<double>() ? value.get_value<double>() : 0;
}

// Gives each test fresh pins in three separate collections, enough for a chain of two bindings.
// The string pin is there for the case of types that do not fit.
class DataBindingTest : public ::testing::Test {
protected:
    ToolPinTrackingCollectionPtr first_ = MakePins({{"a", rttr::type::get<double>()}});
    ToolPinTrackingCollectionPtr second_ =
        MakePins({{"b", rttr::type::get<double>()}, {"s", rttr::type::get<std::string>()}});
    ToolPinTrackingCollectionPtr third_ = MakePins({{"c", rttr::type::get<double>()}});
    // Members are initialized in declaration order, so the pins must stay below the collections
    // they are looked up in.
    ToolPinPtr a_ = first_->ItemByPath("a");
    ToolPinPtr b_ = second_->ItemByPath("b");
    ToolPinPtr s_ = second_->ItemByPath("s");
    ToolPinPtr c_ = third_->ItemByPath("c");
};

TEST_F(DataBindingTest, CarriesValuesAlongAChainOfPins)
{
    a_->setValue(2.0);
    const auto ab = Bind(first_, "a", second_, "b");
    // Made after the first binding, which has already put 2.0 into b_, so c_ receives it at once
    // without any change to a_.
    const auto bc = Bind(second_, "b", third_, "c");
    EXPECT_EQ(AsDouble(c_->Value()), 2.0) << "the value is carried when the binding is made";

    for (const double value : {3.5, -1.0, 1e9}) {
        // Setting a_ updates b_ through the first binding, and that change drives the second one.
        // The whole chain has run by the time setValue returns.
        a_->setValue(value);
        EXPECT_EQ(AsDouble(b_->Value()), value);
        EXPECT_EQ(AsDouble(c_->Value()), value);
    }
    EXPECT_FALSE(ab->UpdateException());
    EXPECT_FALSE(bc->UpdateException());
    EXPECT_TRUE(ab->Connected());
}

TEST_F(DataBindingTest, KeepsWhatItWasMadeWith)
{
    const auto binding = Bind(first_, "a", second_, "b");
    // The variant still holds the pointer type that was passed in, not a base interface.
    EXPECT_TRUE(binding->Source().is_type<ToolPinTrackingCollectionPtr>());
    EXPECT_TRUE(RttrUtils::VariantEqual(binding->Source(), rttr::variant(first_)));
    EXPECT_TRUE(RttrUtils::VariantEqual(binding->Destination(), rttr::variant(second_)));
    EXPECT_EQ(binding->SourcePath(), "a");
    EXPECT_EQ(binding->DestinationPath(), "b");
}

// Breaks one thing per case and checks that FinalConstruct returns normally while the binding
// holds an exception of the right type and text.
TEST_F(DataBindingTest, FailedUpdatesAreHeldNotThrown)
{
    const auto tool = ScaleTool::Create();
    struct Case {
        const char* name;
        rttr::variant source;
        std::string sourcePath;
        rttr::variant destination;
        std::string destinationPath;
        // A reference suffices, since type_info objects live until the program ends.
        const std::type_info& errorType;
        std::string text;
    };
    // An empty IToolPtr and an empty variant are different cases: the first is a subject that is
    // gone, the second is no subject, and their messages differ. Missing pins give a plain
    // InvalidOperationException, while a failing property access arrives wrapped in a
    // CompositeException.
    const std::vector<Case> cases = {
        {"missing source pin", first_, "nope", second_, "b", typeid(InvalidOperationException), "nope"},
        {"missing destination pin", first_, "a", second_, "nope", typeid(InvalidOperationException), "nope"},
        {"incompatible types", second_, "s", third_, "c", typeid(InvalidOperationException), "Cannot carry"},
        {"empty subject", IToolPtr(), "Outputs.Result", second_, "b", typeid(InvalidOperationException),
         "no longer exists"},
        {"no subject", rttr::variant(), "a", second_, "b", typeid(InvalidOperationException), "no Subject"},
        {"subject of another kind", rttr::variant(42), "a", second_, "b", typeid(InvalidOperationException),
         "neither a tool"},
        {"missing tool pin", IToolPtr(tool), "Inputs.Nope", second_, "b", typeid(InvalidOperationException),
         "Nope"},
        {"missing tool property", IToolPtr(tool), "NoSuchProperty", second_, "b", typeid(CompositeException),
         "NoSuchProperty"},
        {"empty path", IToolPtr(tool), "", second_, "b", typeid(InvalidOperationException), "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto binding = std::make_shared<DataBinding>(c.source, c.sourcePath, c.destination, c.destinationPath);
        EXPECT_NO_THROW(binding->FinalConstruct());
        const OptiraExceptionPtr error = binding->UpdateException();
        ASSERT_TRUE(error);
        // Compares the exact dynamic type, so a class derived from the expected exception would
        // not pass.
        EXPECT_EQ(std::string(typeid(*error).name()), c.errorType.name());
        EXPECT_THAT(error->Message(), HasSubstr(c.text));
    }
}

TEST_F(DataBindingTest, FailureIsClearedByTheNextGoodUpdate)
{
    const auto binding = Bind(first_, "x", second_, "b");
    ASSERT_TRUE(binding->UpdateException());

    // Renaming makes a_ answer to "x", the path the binding could not resolve before. The explicit
    // Update then looks it up again and carries 4.0.
    a_->setPath("x");
    a_->setValue(4.0);
    binding->Update();
    EXPECT_FALSE(binding->UpdateException());
    EXPECT_EQ(AsDouble(b_->Value()), 4.0);

    // No Update follows this change, so 5.0 can arrive only through a subscription made when the
    // pin was found.
    a_->setValue(5.0);
    EXPECT_EQ(AsDouble(b_->Value()), 5.0) << "the pin found later is watched";
}

TEST_F(DataBindingTest, RaisesFlagEightExactlyWhenTheUpdateStateChanges)
{
    // Constructed without Bind so that the log is attached before FinalConstruct and the first
    // update is observed too.
    const auto binding = std::make_shared<DataBinding>(first_, "a", second_, "b");
    FlagLog log(*binding);
    struct Step {
        const char* name;
        std::function<void()> action;
        bool failed;
        int raised;
    };
    // The steps build on each other and must keep their order. Going from good to failed, from one
    // failure to a different one, and from failed to good raises the flag once each; repeating the
    // same outcome raises nothing.
    const std::vector<Step> steps = {
        {"first good update", [&] { binding->FinalConstruct(); }, false, 0},
        {"a value change", [&] { a_->setValue(1.0); }, false, 0},
        {"source goes missing", [&] {
             a_->setPath("gone");
             binding->Update();
         }, true, 1},
        {"the same failure again", [&] { binding->Update(); }, true, 0},
        {"another failure", [&] {
             a_->setPath("a");
             b_->setPath("gone");
             binding->Update();
         }, true, 1},
        {"good again", [&] {
             b_->setPath("b");
             binding->Update();
         }, false, 1},
        {"good once more", [&] { binding->Update(); }, false, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Empties the log so that the count belongs to this step alone.
        log.Clear();
        step.action();
        EXPECT_EQ(static_cast<bool>(binding->UpdateException()), step.failed);
        EXPECT_EQ(log.Count(DataBinding::SfUpdateException), step.raised);
    }
}

TEST_F(DataBindingTest, ReportsCarriedValuesWithSfValue)
{
    const auto binding = Bind(first_, "a", second_, "b");
    // Attached after the first update, so the single notification counted below belongs to the
    // value 8.0.
    FlagLog log(*binding);
    a_->setValue(8.0);
    EXPECT_EQ(log.Count(DataBinding::SfValue), 1);
    EXPECT_EQ(log.Count(DataBinding::SfUpdateException), 0);
}

TEST_F(DataBindingTest, SubscriptionsDoNotKeepTheBindingAlive)
{
    auto binding = Bind(first_, "a", second_, "b");
    // A weak pointer observes the binding without owning it. If the pins' subscriptions held a
    // strong reference, it would not expire after the reset.
    const std::weak_ptr<DataBinding> watch = binding;
    binding.reset();
    EXPECT_TRUE(watch.expired());
    a_->setValue(6.0);
    // With the binding gone, b_ keeps its 0.0 although a_ is now 6.0.
    EXPECT_EQ(AsDouble(b_->Value()), 0.0);
}

TEST_F(DataBindingTest, FinalConstructNeedsASharedBinding)
{
    // The arguments are the same as for a working binding; what differs is that this one lives on
    // the stack, with no shared pointer owning it.
    DataBinding binding(first_, "a", second_, "b");
    EXPECT_THROW(binding.FinalConstruct(), InvalidOperationException);
}

TEST(DataBindingToolTest, CarriesBetweenToolPinsByInputsAndOutputsPaths)
{
    const ScaleToolPtr producer = ScaleTool::Create();
    const ScaleToolPtr consumer = ScaleTool::Create();
    const auto binding = Bind(IToolPtr(producer), "Outputs.Result", IToolPtr(consumer), "Inputs.Value");
    // The streamed message is evaluated only when the assertion fails, so the null exception of a
    // good binding is not dereferenced.
    ASSERT_FALSE(binding->UpdateException()) << binding->UpdateException()->Message();

    producer->ValuePin()->setValue(2.0);
    producer->setFactor(3);
    // The product 2 * 3 = 6 reaches the consumer's input as soon as the producer has run; the
    // consumer itself is not run.
    producer->Run();
    EXPECT_EQ(AsDouble(consumer->ValuePin()->Value()), 6.0);
}

// The pins found last are taken again only while they are where the paths say.
TEST(DataBindingToolTest, FollowsPinsThatAreRenamedMovedOrReplaced)
{
    const ScaleToolPtr producer = ScaleTool::Create();
    const ScaleToolPtr consumer = ScaleTool::Create();
    const auto binding = Bind(IToolPtr(producer), "Inputs.Value", IToolPtr(consumer), "Inputs.Value");
    const Implementation::ToolPinPtr target = consumer->ValuePin();
    const auto carry = [&](double value) {
        producer->ValuePin()->setValue(value);
        return binding->UpdateException() ? -1.0 : AsDouble(target->Value());
    };
    ASSERT_EQ(carry(1.0), 1.0);

    target->setPath("Moved");
    EXPECT_EQ(carry(2.0), -1.0) << "the renamed pin is not written";
    EXPECT_EQ(AsDouble(target->Value()), 1.0);
    target->setPath("Value");
    EXPECT_EQ(carry(3.0), 3.0);

    // Out of its collection, then a new pin under the same path.
    ASSERT_TRUE(consumer->Inputs()->Remove(target));
    EXPECT_EQ(carry(4.0), -1.0);
    const auto fresh = Implementation::ToolPin::Create("Value", rttr::type::get<double>());
    consumer->Inputs()->Add(fresh);
    producer->ValuePin()->setValue(5.0);
    ASSERT_FALSE(binding->UpdateException());
    EXPECT_EQ(AsDouble(fresh->Value()), 5.0);
    EXPECT_EQ(AsDouble(target->Value()), 3.0);

    // The source pin moved to the outputs no longer answers "Inputs.".
    const Implementation::ToolPinPtr source = producer->ValuePin();
    ASSERT_TRUE(producer->Inputs()->Remove(source));
    producer->Outputs()->Add(source);
    binding->Update();
    EXPECT_TRUE(binding->UpdateException());
}

// Chains two bindings across two tools, from Factor of the left to Offset of the right and from
// there to the left's input Value.
TEST(DataBindingToolTest, CarriesPropertiesAndPropertyPins)
{
    const ScaleToolPtr left = ScaleTool::Create();
    const ScaleToolPtr right = ScaleTool::Create();
    // "Factor" is a pin in Property mode; "Offset" only a reflected property.
    const auto factorToOffset = Bind(IToolPtr(left), "Factor", IToolPtr(right), "Offset");
    ASSERT_FALSE(factorToOffset->UpdateException()) << factorToOffset->UpdateException()->Message();
    left->setFactor(4);
    EXPECT_EQ(right->Offset(), 4);

    // Offset is already 4 from the first binding, so making this one carries 4.0 immediately.
    const auto offsetToValue = Bind(IToolPtr(right), "Offset", IToolPtr(left), "Inputs.Value");
    ASSERT_FALSE(offsetToValue->UpdateException()) << offsetToValue->UpdateException()->Message();
    EXPECT_EQ(AsDouble(left->ValuePin()->Value()), 4.0);
    right->setOffset(9);
    EXPECT_EQ(AsDouble(left->ValuePin()->Value()), 9.0);
}

TEST(DataBindingToolTest, AThrowingPropertyIsHeldAsACompositeChain)
{
    const auto tool = FlakyTool::Create();
    auto pins = MakePins({{"level", rttr::type::get<double>()}});
    // Broken before the binding is made, so the very first read throws.
    tool->Set(1, true);
    const auto binding = Bind(IToolPtr(tool), "Level", pins, "level");

    // The outer exception names the property and the inner one is the tool's original, with its
    // type and text intact.
    const auto composite = std::dynamic_pointer_cast<const CompositeException>(binding->UpdateException());
    ASSERT_TRUE(composite);
    EXPECT_THAT(composite->Message(), HasSubstr("Level"));
    ASSERT_TRUE(composite->InnerException());
    EXPECT_TRUE(typeid(*composite->InnerException()) == typeid(InvalidOperationException));
    EXPECT_EQ(composite->InnerException()->Message(), "sensor offline");

    // The repair is announced by a change notification and no Update is called, so the binding
    // must have stayed subscribed despite the failed first read.
    tool->Set(2.5, false);
    EXPECT_FALSE(binding->UpdateException());
    EXPECT_EQ(AsDouble(pins->ItemByPath("level")->Value()), 2.5);
}

TEST(PropertyWatcherTest, RaisesOnlyWhenTheWatchedValueChanges)
{
    const ScaleToolPtr tool = ScaleTool::Create();
    const auto watcher = std::make_shared<PropertyWatcher>(rttr::variant(IToolPtr(tool)), "Factor");
    watcher->FinalConstruct();
    FlagLog log(*watcher);

    // The same tool raises this change, so the watcher has to tell its own property from the
    // others.
    tool->setOffset(5);
    EXPECT_EQ(log.Count(PropertyWatcher::SfValue), 0) << "another property changed";
    tool->setFactor(2);
    EXPECT_EQ(log.Count(PropertyWatcher::SfValue), 1);
    EXPECT_EQ(AsDouble(watcher->Value()), 2.0);
    EXPECT_FALSE(watcher->ReadException());
}

TEST(PropertyWatcherTest, RefusesASubjectWithoutChangeEvent)
{
    // An int has no change event to subscribe to. Unlike a binding, the watcher throws this from
    // FinalConstruct.
    const auto watcher = std::make_shared<PropertyWatcher>(rttr::variant(7), "Anything");
    EXPECT_THROW(watcher->FinalConstruct(), InvalidOperationException);
}

TEST(PropertyWatcherTest, PropertyAccessByPath)
{
    const ScaleToolPtr tool = ScaleTool::Create();
    const rttr::variant subject = IToolPtr(tool);
    PropertyWatcher::SetPropertyValue(subject, "Factor", 3);
    EXPECT_EQ(tool->Factor(), 3.0) << "an int is converted to the property's double";
    // Starts as void so that the double found afterwards must have been written by the call.
    rttr::type type = rttr::type::get<void>();
    EXPECT_EQ(AsDouble(PropertyWatcher::GetPropertyValue(subject, "Factor", &type)), 3.0);
    EXPECT_EQ(type, rttr::type::get<double>());

    // This path tries to step into a double, and the next one has an empty step between its dots.
    // Both are errors of the path, whereas a value that cannot be converted gives an
    // InvalidCastException.
    EXPECT_THROW(PropertyWatcher::GetPropertyValue(subject, "Factor.Deeper"), InvalidOperationException);
    EXPECT_THROW(PropertyWatcher::GetPropertyValue(subject, "a..b"), InvalidOperationException);
    EXPECT_THROW(PropertyWatcher::SetPropertyValue(subject, "Factor", std::string("x")), InvalidCastException);
    EXPECT_THROW(PropertyWatcher::GetPropertyValue(rttr::variant(), "Factor"), InvalidOperationException);
}

} // namespace
} // namespace Zorvex::Optira::Core2Tests

// Runs during static initialization, before any test. Without it the name "Level" cannot be
// resolved, and the tool would fail for the wrong reason and never recover.
RTTR_REGISTRATION
{
    using Zorvex::Optira::Core2Tests::FlakyTool;
    rttr::registration::class_<FlakyTool>("Zorvex::Optira::Core2Tests::FlakyTool")
        .property_readonly("Level", &FlakyTool::Level);
}
