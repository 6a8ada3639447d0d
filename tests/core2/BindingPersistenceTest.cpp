/*
 * Checks that data bindings, property watchers and related objects survive being stored and
 * loaded, and that bad input is refused. A binding or watcher is saved in one archive together
 * with the objects it refers to, and the loaded copy must refer to the loaded objects, not to the
 * originals. The tests then change a loaded subject to prove that the link works and does not just
 * look right. The refusal tests write the first bytes of an object by hand, so they depend on the
 * order in which versions and fields are read.
 */
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optira/Core/DataBinding.hpp>
#include <optira/Core/Exceptions.hpp>
#include <optira/Core/Graphics.hpp>
#include <optira/Core/PropertyWatcher.hpp>
#include <optira/Core/Record.hpp>
#include <optira/Core/RttrUtils.hpp>
#include <optira/Core/Tools.hpp>

#include "core2/BindingsTestSupport.hpp"

namespace Zorvex::Optira::Core2Tests {
namespace {

using ::testing::HasSubstr;
using Implementation::ToolBasePtr;
using Tools::ScaleTool;
using Tools::ScaleToolPtr;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. On a wrong type it
// records the failure and returns 0, so a comparison with 0.0 cannot hide the mismatch.
double AsDouble(const rttr::variant& value)
{
    EXPECT_TRUE(value.is_type<double>()) << value.get_type().get_name();
    return value.is_type<double>() ? value.get_value<double>() : 0;
}

DataBindingPtr Bind(rttr::variant source, const std::string& sourcePath, rttr::variant destination,
                    const std::string& destinationPath)
{
    auto binding = std::make_shared<DataBinding>(std::move(source), sourcePath, std::move(destination),
                                                 destinationPath);
    // Construction takes two steps: this call comes after make_shared, when a shared pointer
    // already owns the binding.
    binding->FinalConstruct();
    return binding;
}

TEST(BindingPersistenceTest, ALoadedBindingLinksTheLoadedToolsAndCarries)
{
    const ScaleToolPtr producer = ScaleTool::Create();
    const ScaleToolPtr consumer = ScaleTool::Create();
    producer->setFactor(10);
    const auto binding = Bind(IToolPtr(producer), "Outputs.Result", IToolPtr(consumer), "Inputs.Value");

    // The tools are stored through the interface pointer, the same type the binding holds for its
    // two ends.
    const IToolPtr producerTool = producer;
    const IToolPtr consumerTool = consumer;
    IToolPtr loadedProducer;
    IToolPtr loadedConsumer;
    DataBindingPtr loadedBinding;
    // All three objects go through one archive, which stores a shared object once and restores
    // each reference to the same copy. Separate archives would give the binding tools of its own.
    RoundTrip(std::tie(producerTool, consumerTool, binding), std::tie(loadedProducer, loadedConsumer, loadedBinding));

    ASSERT_TRUE(loadedBinding);
    ASSERT_TRUE(loadedBinding->Source().is_type<IToolPtr>());
    ASSERT_TRUE(loadedBinding->Destination().is_type<IToolPtr>());
    EXPECT_TRUE(RttrUtils::VariantEqual(loadedBinding->Source(), rttr::variant(loadedProducer)));
    EXPECT_TRUE(RttrUtils::VariantEqual(loadedBinding->Destination(), rttr::variant(loadedConsumer)));
    // The loaded source must be a new object; finding the original here would mean that nothing
    // had really been loaded.
    EXPECT_FALSE(RttrUtils::VariantEqual(loadedBinding->Source(), rttr::variant(IToolPtr(producer))));
    EXPECT_EQ(loadedBinding->SourcePath(), "Outputs.Result");
    EXPECT_EQ(loadedBinding->DestinationPath(), "Inputs.Value");
    EXPECT_TRUE(loadedBinding->Connected());
    EXPECT_FALSE(loadedBinding->UpdateException());

    const auto copy = std::dynamic_pointer_cast<ScaleTool>(loadedProducer);
    const auto copyConsumer = std::dynamic_pointer_cast<ScaleTool>(loadedConsumer);
    ASSERT_TRUE(copy && copyConsumer);
    // The factor of 10 has to come through the archive too: the input 2 becomes 20 at the
    // producer, and the loaded binding carries that to the copied consumer.
    copy->ValuePin()->setValue(2.0);
    copy->Run();
    EXPECT_EQ(AsDouble(copyConsumer->ValuePin()->Value()), 20.0);
    EXPECT_EQ(AsDouble(consumer->ValuePin()->Value()), 0.0) << "the original is independent of the copy";

    // The opposite direction: 1 times 10 reaches only the original consumer, while the copy keeps
    // its 20.
    producer->ValuePin()->setValue(1.0);
    producer->Run();
    EXPECT_EQ(AsDouble(consumer->ValuePin()->Value()), 10.0);
    EXPECT_EQ(AsDouble(copyConsumer->ValuePin()->Value()), 20.0);
}

TEST(BindingPersistenceTest, SubjectsComeBackWithTheirPointerTypes)
{
    const ScaleToolPtr tool = ScaleTool::Create();
    const auto pins = MakePins({{"x", rttr::type::get<double>()}});
    // Each case pairs a subject with a test for the exact pointer type the variant must hold after
    // loading, since the same tool can be held as an interface, a base class or a plain object.
    struct Case {
        const char* name;
        rttr::variant subject;
        std::function<bool(const rttr::variant&)> hasType;
    };
    const std::vector<Case> cases = {
        {"tool interface", IToolPtr(tool), [](const rttr::variant& v) { return v.is_type<IToolPtr>(); }},
        {"tool base", ToolBasePtr(tool), [](const rttr::variant& v) { return v.is_type<ToolBasePtr>(); }},
        {"pin collection", pins, [](const rttr::variant& v) { return v.is_type<ToolPinTrackingCollectionPtr>(); }},
        {"object", IObjectPtr(tool), [](const rttr::variant& v) { return v.is_type<IObjectPtr>(); }},
        {"none", rttr::variant(), [](const rttr::variant& v) { return !v.is_valid(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Constructed directly, without FinalConstruct, since only the stored subjects matter here
        // and one case has no source at all.
        const auto binding = std::make_shared<DataBinding>(c.subject, "Outputs.Result", pins, "x");
        const DataBindingPtr loaded = RoundTrip(binding);
        ASSERT_TRUE(loaded);
        EXPECT_TRUE(c.hasType(loaded->Source())) << loaded->Source().get_type().get_name();
        EXPECT_TRUE(loaded->Destination().is_type<ToolPinTrackingCollectionPtr>());
    }
}

TEST(BindingPersistenceTest, ACollectionOfBindingsSharesItsSubjects)
{
    const auto source = MakePins({{"a", rttr::type::get<double>()}});
    const auto target = MakePins({{"b", rttr::type::get<double>()}, {"c", rttr::type::get<double>()}});
    const auto links = std::make_shared<DataBindingCollection>();
    // Both bindings start from the same pin, so the archive meets the source and target
    // collections twice and must restore each as one object.
    links->Add(Bind(source, "a", target, "b"));
    links->Add(Bind(source, "a", target, "c"));

    const DataBindingCollectionPtr loaded = RoundTrip(links);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->Count(), 2);
    const auto first = loaded->Item(0);
    const auto second = loaded->Item(1);
    EXPECT_TRUE(RttrUtils::VariantEqual(first->Source(), second->Source()));
    EXPECT_TRUE(RttrUtils::VariantEqual(first->Destination(), second->Destination()));
    EXPECT_FALSE(RttrUtils::VariantEqual(first->Source(), rttr::variant(source)));

    const auto loadedSource = first->Source().get_value<ToolPinTrackingCollectionPtr>();
    const auto loadedTarget = first->Destination().get_value<ToolPinTrackingCollectionPtr>();
    // Setting one source pin has to update both targets, which works only if the two loaded
    // bindings listen to the same loaded source.
    loadedSource->ItemByPath("a")->setValue(1.5);
    EXPECT_EQ(AsDouble(loadedTarget->ItemByPath("b")->Value()), 1.5);
    EXPECT_EQ(AsDouble(loadedTarget->ItemByPath("c")->Value()), 1.5);
}

TEST(BindingPersistenceTest, AWatcherWatchesItsLoadedSubject)
{
    const ScaleToolPtr tool = ScaleTool::Create();
    const auto watcher = std::make_shared<PropertyWatcher>(rttr::variant(IToolPtr(tool)), "Offset");
    watcher->FinalConstruct();
    // Changed after the watcher was completed, so the 3.0 read from the loaded watcher is neither
    // an initial value nor one set later.
    tool->setOffset(3);

    const IToolPtr asTool = tool;
    IToolPtr loadedTool;
    PropertyWatcherPtr loadedWatcher;
    RoundTrip(std::tie(asTool, watcher), std::tie(loadedTool, loadedWatcher));
    ASSERT_TRUE(loadedWatcher);
    EXPECT_EQ(loadedWatcher->PropertyPath(), "Offset");
    EXPECT_EQ(AsDouble(loadedWatcher->Value()), 3.0);
    // The log is attached after loading, so it counts only the change made on the next line.
    FlagLog log(*loadedWatcher);
    std::dynamic_pointer_cast<ScaleTool>(loadedTool)->setOffset(4);
    // One change gives one notification; a watcher subscribed twice during loading would report
    // two.
    EXPECT_EQ(log.Count(PropertyWatcher::SfValue), 1);
}

// An archive that holds the class version 2 where a stored object starts.
template <class T>
void LoadVersionTwo(T& object)
{
    // The stream ends right after the version number. A loader has to refuse on the version alone,
    // because one that read on would run out of data and fail in another way.
    std::stringstream stream;
    {
        cereal::PortableBinaryOutputArchive archive(stream);
        archive(std::uint32_t{2});
    }
    cereal::PortableBinaryInputArchive archive(stream);
    archive(object);
}

TEST(BindingPersistenceTest, ALoaderRefusesAnotherVersionNamingItself)
{
    // routine is the text expected inside the exception's message, so each loader must name itself
    // and not a base class or a member.
    struct Case {
        const char* routine;
        std::function<void()> load;
    };
    // Each lambda builds its object when it runs, so the constructors are called inside the traced
    // part of the loop. The arguments are just enough to create a valid target.
    const std::vector<Case> cases = {
        {"DataBinding::serialize()",
         [] {
             DataBinding binding(rttr::variant(), "", rttr::variant(), "");
             LoadVersionTwo(binding);
         }},
        {"DataBindingCollection::serialize()",
         [] {
             DataBindingCollection links;
             LoadVersionTwo(links);
         }},
        {"PropertyWatcher::serialize()",
         [] {
             PropertyWatcher watcher(rttr::variant(), "");
             LoadVersionTwo(watcher);
         }},
        {"Record::serialize()",
         [] {
             Record record("k", rttr::type::get<int>(), RecordUsageConstants::Result, false, 1, "");
             LoadVersionTwo(record);
         }},
        {"RecordCollection::serialize()",
         [] {
             RecordCollection records;
             LoadVersionTwo(records);
         }},
        {"GraphicCollection::serialize()",
         [] {
             GraphicCollection graphics;
             LoadVersionTwo(graphics);
         }},
        {"Transform2DLinear::serialize()",
         [] {
             Transform2DLinear transform;
             LoadVersionTwo(transform);
         }},
        {"CoordinateSpaceTree::serialize()",
         [] {
             CoordinateSpaceTree tree;
             LoadVersionTwo(tree);
         }},
        {"SimpleImage::serialize()",
         [] {
             SimpleImage image(1, 1);
             LoadVersionTwo(image);
         }},
        {"PointGraphic::serialize()",
         [] {
             PointGraphic point;
             LoadVersionTwo(point);
         }},
        {"LabelGraphic::serialize()",
         [] {
             LabelGraphic label;
             LoadVersionTwo(label);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.routine);
        try {
            c.load();
            // Reached only if the load returned normally, which has to count as a failure, as
            // otherwise the case would pass without checking anything.
            ADD_FAILURE() << "loaded";
        } catch (const SerializationException& e) {
            EXPECT_THAT(e.Message(), HasSubstr(c.routine));
        }
    }
}

TEST(BindingPersistenceTest, AForgedSubjectKindIsRefused)
{
    std::stringstream stream;
    {
        // The versions written first are ones the loader accepts, so reading gets as far as the
        // subject kind. A change in the class hierarchy or its versions means these bytes must
        // change as well.
        cereal::PortableBinaryOutputArchive archive(stream);
        archive(std::uint32_t{1});                       // DataBinding version
        archive(std::uint32_t{1}, std::uint32_t{1});     // ChangedEventShareableBase, ShareableBase versions
        archive(std::uint8_t{9});                        // unknown subject kind
    }
    cereal::PortableBinaryInputArchive archive(stream);
    // Created without subjects, so the kind comes from the stream alone.
    DataBinding binding(rttr::variant(), "", rttr::variant(), "");
    EXPECT_THROW(archive(binding), SerializationException);
}

} // namespace
} // namespace Zorvex::Optira::Core2Tests
