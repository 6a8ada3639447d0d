// The native half of InstanceData: no managed code runs here.
#include "InteropTestSupport.hpp"

#include <optira/Core/Graphics.hpp>
#include <optira/Core/Record.hpp>
#include <optira/Core/RunStatus.hpp>
#include <optira/Core/Tools.hpp>

#include <functional>

namespace {

using namespace InteropTest;
using Zorvex::Plix::IObject;
using Zorvex::Plix::Interop::DiscardInstance;
using Zorvex::Plix::Interop::InstanceData;
using Zorvex::Plix::Interop::InstanceTypeTag;
using Zorvex::Plix::Interop::LiveInstanceCount;
using Zorvex::Plix::Interop::UnwrapInstance;
using Zorvex::Plix::Interop::WrapInstance;
namespace Optira = Zorvex::Optira;

// A null object yields the all-empty value: no address, tag None, serial 0. Nothing is counted as
// live, so the discard has nothing to release and returns false.
TEST(InteropInstanceDataTest, EmptyPointerGivesEmptyValue)
{
    // The live count is compared with its starting value, not with zero, so values left alive
    // elsewhere in the process do not disturb the check.
    const std::size_t before = LiveInstanceCount();
    const InstanceData data = WrapInstance(std::shared_ptr<IObject>());
    EXPECT_EQ(data.instance, nullptr);
    EXPECT_EQ(data.typeTag, InstanceTypeTag::None);
    EXPECT_EQ(data.serial, 0u);
    EXPECT_EQ(LiveInstanceCount(), before);
    EXPECT_FALSE(DiscardInstance(data));
    EXPECT_EQ(UnwrapInstance(data), nullptr);
}

TEST(InteropInstanceDataTest, TagsFollowTheObjectKind)
{
    // The rows hold factories, not objects, so each object is created inside its own loop pass and
    // a failure carries that row's trace name. The std::function return type converts each
    // concrete pointer to std::shared_ptr<IObject>. Two kinds of graphic share the tag Graphic,
    // and the image gets the general tag Object.
    const struct {
        const char* name;
        std::function<std::shared_ptr<IObject>()> make;
        InstanceTypeTag tag;
    } rows[] = {
        {"record", [] { return Optira::Record::Create("k", rttr::type::get<int>(), Optira::RecordUsageConstants::Result, false, 1, ""); },
         InstanceTypeTag::Record},
        {"record collection", [] { return std::make_shared<Optira::RecordCollection>(); }, InstanceTypeTag::RecordCollection},
        {"tool", [] { return Optira::Tools::ResultTool::Create(); }, InstanceTypeTag::Tool},
        {"container with Tools", [] { return ToolContainer::Create(); }, InstanceTypeTag::ToolBlock},
        {"run status", [] { return std::make_shared<Optira::Implementation::RunStatus>(); }, InstanceTypeTag::RunStatus},
        {"point graphic", [] { return std::make_shared<Optira::PointGraphic>(1.0, 2.0); }, InstanceTypeTag::Graphic},
        {"label graphic", [] { return std::make_shared<Optira::LabelGraphic>(1.0, 2.0, "l"); }, InstanceTypeTag::Graphic},
        {"tool collection", [] { return std::make_shared<Optira::ToolTrackingCollection>(); }, InstanceTypeTag::ToolCollection},
        {"image", [] { return std::make_shared<Optira::SimpleImage>(4, 3); }, InstanceTypeTag::Object},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::shared_ptr<IObject> object = row.make();
        const InstanceData data = WrapInstance(object);
        EXPECT_EQ(data.typeTag, row.tag);
        EXPECT_EQ(data.flags, 0);
        // Comparing the shared pointers compares addresses, so this checks that the very same
        // object comes back and not an equal copy.
        EXPECT_EQ(UnwrapInstance(data), object);
        EXPECT_TRUE(DiscardInstance(data));
    }
}

TEST(InteropInstanceDataTest, ValueHoldsTheObjectUntilDiscarded)
{
    const std::size_t before = LiveInstanceCount();
    auto tool = Optira::Tools::ResultTool::Create();
    // The weak pointer observes the object without adding an owner. Once the local tool pointer is
    // reset, the wrapped value is what decides whether it expires.
    std::weak_ptr<IObject> watch = tool;
    const InstanceData data = WrapInstance(tool);
    EXPECT_EQ(LiveInstanceCount(), before + 1);
    tool.reset();
    EXPECT_FALSE(watch.expired()) << "the value keeps its object alive";

    EXPECT_TRUE(DiscardInstance(data));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(LiveInstanceCount(), before);
    // The value is plain data and the discard does not change it: data still carries the old
    // address and serial here. Refusal therefore has to come from the native side's bookkeeping,
    // not from cleared fields.
    EXPECT_FALSE(DiscardInstance(data)) << "a second discard is refused, not a double free";
    EXPECT_EQ(UnwrapInstance(data), nullptr);
}

// A value is accepted only when address and serial belong together. The test breaks one half of
// the pair at a time, and each broken copy must fail both to unwrap and to discard.
TEST(InteropInstanceDataTest, StaleOrForgedCopiesAreRefused)
{
    auto record = Optira::Record::Create("k", rttr::type::get<int>(), Optira::RecordUsageConstants::Result, false, 1, "");
    const InstanceData data = WrapInstance(record);

    InstanceData otherSerial = data;
    // The address stays the real one, so only the serial can give this copy away.
    otherSerial.serial += 1000;
    EXPECT_EQ(UnwrapInstance(otherSerial), nullptr);
    EXPECT_FALSE(DiscardInstance(otherSerial));

    std::shared_ptr<IObject> unrelated;
    InstanceData forged = data;
    // Here the serial is real, but the address is that of a local shared pointer which
    // WrapInstance never handed out.
    forged.instance = &unrelated;
    EXPECT_EQ(UnwrapInstance(forged), nullptr);
    EXPECT_FALSE(DiscardInstance(forged));

    // Had one of the refused discards removed the entry, this unwrap would give null and the
    // discard below would return false.
    EXPECT_EQ(UnwrapInstance(data), record) << "the real value is untouched";
    EXPECT_TRUE(DiscardInstance(data));
}

TEST(InteropInstanceDataTest, WeakValueFollowsItsObject)
{
    using Zorvex::Plix::Interop::WeakReferenceFlag;
    using Zorvex::Plix::Interop::WrapWeakInstance;
    auto tool = Optira::Tools::ResultTool::Create();
    const std::weak_ptr<IObject> weak = tool;
    const InstanceData data = WrapWeakInstance(weak);
    EXPECT_EQ(data.typeTag, InstanceTypeTag::Tool);
    EXPECT_EQ(data.flags, WeakReferenceFlag);
    EXPECT_EQ(UnwrapInstance(data), tool);

    tool.reset();
    EXPECT_TRUE(weak.expired()) << "a weak value keeps nothing alive";
    EXPECT_EQ(UnwrapInstance(data), nullptr);
    // A weak value has to be discarded like a strong one: the discard still succeeds although the
    // object is gone.
    EXPECT_TRUE(DiscardInstance(data));

    // Wrapping a reference that has already expired gives the same empty value as wrapping a null
    // pointer, so there is nothing to discard afterwards.
    const InstanceData expired = WrapWeakInstance(weak);
    EXPECT_EQ(expired.instance, nullptr);
    EXPECT_EQ(expired.typeTag, InstanceTypeTag::None);
}

// Two wraps of one object get different addresses and serials. Discarding the first must leave the
// second usable, so each holder can release its own value without knowing of the others.
TEST(InteropInstanceDataTest, EveryWrapIsItsOwnValue)
{
    auto graphic = std::make_shared<Optira::PointGraphic>(0.0, 0.0);
    const InstanceData first = WrapInstance(graphic);
    const InstanceData second = WrapInstance(graphic);
    EXPECT_NE(first.instance, second.instance);
    EXPECT_NE(first.serial, second.serial);
    EXPECT_TRUE(DiscardInstance(first));
    EXPECT_EQ(UnwrapInstance(second), graphic);
    EXPECT_TRUE(DiscardInstance(second));
}

} // namespace
