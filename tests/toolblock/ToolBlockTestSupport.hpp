#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>
#include <gtest/gtest.h>
#include <rttr/type>

#include <plix/Event.hpp>

#include <optira/Core/DataBinding.hpp>
#include <optira/Core/Exceptions.hpp>
#include <optira/Core/ILinkManager.hpp>
#include <optira/Core/PalUtils.hpp>
#include <optira/Core/ShareableBase.hpp>
#include <optira/Core/ToolBase.hpp>
#include <optira/Core/ToolCollection.hpp>
#include <optira/Core/ToolPin.hpp>
#include <optira/Core/ToolPinCollection.hpp>
#include <optira/Core/Tools.hpp>
#include <optira/Core/TrackedItemBase.hpp>
#include <optira/Framework/ToolBlock.hpp>
#include <support/MessageFormat.hpp>

namespace Zorvex::Optira::Framework {

struct ToolBlockTestAccess {
    // Appends `link` as a load or a paste would: no checks, with its change
    // connection, and without a change flag.
    static void AppendLink(ToolBlock& block, const DataBindingPtr& link) { block.AppendLink(link); }
    // The second construction phase once more, as a load over a made block would.
    static void FinalConstructAgain(ToolBlock& block) { block.OnFinalConstruct(); }
    // The link collection itself, for subscribing to its events.
    static DataBindingCollection& Links(ToolBlock& block) { return *block.links_; }
    // Makes `to` hold the link collection of `from`, as no edit can: only for saving.
    static void ShareLinks(const ToolBlock& from, ToolBlock& to) { to.links_ = from.links_; }
};

} // namespace Zorvex::Optira::Framework

namespace Zorvex::Optira::ToolBlockTests {

using Framework::ToolBlock;
using Framework::ToolBlockTestAccess;
using Framework::ToolBlockPtr;
using Implementation::ToolPin;
using Implementation::ToolPinCollectionPtr;
using Implementation::ToolPinPtr;
using Implementation::ToolPinTrackingCollectionPtr;

inline ToolBlockPtr NewBlock(const std::string& name)
{
    auto block = Framework::CreateToolBlock().get_value<ToolBlockPtr>();
    block->setName(name);
    return block;
}

// Blocks "Level1" .. "Level<depth>", each holding the next as its only tool.
inline ToolBlockPtr NestedChain(int depth)
{
    const auto root = NewBlock("Level1");
    ToolBlockPtr last = root;
    for (int level = 2; level <= depth; ++level) {
        const auto next = NewBlock("Level" + std::to_string(level));
        last->Tools()->Add(next);
        last = next;
    }
    return root;
}

// A block terminal in mode Value; `path` empty means the name.
inline ToolPinPtr AddInputTerminal(const ToolBlockPtr& block, const std::string& name,
                                   const rttr::type& type = rttr::type::get<double>(), const std::string& path = "")
{
    auto pin = ToolPin::Create(name, type, PinModeConstants::Value, path);
    block->Inputs()->Add(pin);
    return pin;
}

inline ToolPinPtr AddOutputTerminal(const ToolBlockPtr& block, const std::string& name,
                                    const rttr::type& type = rttr::type::get<double>(), const std::string& path = "")
{
    auto pin = ToolPin::Create(name, type, PinModeConstants::Value, path);
    block->Outputs()->Add(pin);
    return pin;
}

inline ILinkManager& Manager(ToolBlock& block) { return block; }

// The state flags of every change an object raises, in order.
class FlagLog {
public:
    explicit FlagLog(IChangedEvent& source)
        : connection_(Plix::Connect(source.ChangedEvent(),
                                    [this](const ChangedEventArgsPtr& args) { flags.push_back(args->StateFlags()); }))
    {
    }
    // Notifications whose flags contain `flag`.
    int Count(std::int64_t flag) const
    {
        int count = 0;
        for (const std::int64_t f : flags) {
            count += (f & flag) != 0 ? 1 : 0;
        }
        return count;
    }
    void Clear() { flags.clear(); }

    std::vector<std::int64_t> flags;

private:
    boost::signals2::scoped_connection connection_;
};

// A tool with property pins: inputs "LevelPin" and "LimitPin" (paths "Level",
// "Limit") write the properties Level and Limit, output "ReadingPin" (path
// "Reading") reads the property Reading. Writes throw `writeFault` and reads
// of Reading throw `readFault` while one is set.
class ProbeTool : public Implementation::ToolBase {
public:
    static std::shared_ptr<ProbeTool> Create(const std::string& name)
    {
        auto tool = std::make_shared<ProbeTool>();
        tool->FinalConstruct();
        tool->setName(name);
        return tool;
    }

    ProbeTool() : ToolBase(PinModeConstants::Value)
    {
        levelPin_ = AddInput(ToolPin::Create("LevelPin", rttr::type::get<double>(), PinModeConstants::Property, "Level"));
        limitPin_ = AddInput(ToolPin::Create("LimitPin", rttr::type::get<double>(), PinModeConstants::Property, "Limit"));
        readingPin_ =
            AddOutput(ToolPin::Create("ReadingPin", rttr::type::get<double>(), PinModeConstants::Property, "Reading"));
    }

    double Reading() const
    {
        if (readFault) {
            readFault->Rethrow();
        }
        return reading;
    }
    double Level() const { return level; }
    void setLevel(double value)
    {
        if (writeFault) {
            writeFault->Rethrow();
        }
        level = value;
    }
    double Limit() const { return limit; }
    void setLimit(double value)
    {
        if (writeFault) {
            writeFault->Rethrow();
        }
        limit = value;
    }

    ToolPinPtr LevelPin() const { return levelPin_; }
    ToolPinPtr LimitPin() const { return limitPin_; }
    ToolPinPtr ReadingPin() const { return readingPin_; }

    OptiraExceptionPtr readFault;
    OptiraExceptionPtr writeFault;
    double reading = 0;
    double level = 0;
    double limit = 0;
    ToolResultConstants result = ToolResultConstants::Accept;
    std::string message;
    int runs = 0;
    std::function<void()> onRun;

protected:
    ToolResultConstants InternalRun(std::string& text) override
    {
        ++runs;
        if (onRun) {
            onRun();
        }
        text = message;
        return result;
    }

private:
    ToolPinPtr levelPin_;
    ToolPinPtr limitPin_;
    ToolPinPtr readingPin_;

    RTTR_ENABLE(Implementation::ToolBase)
};

// A tool that is not a ToolBase.
class ForeignTool : public Implementation::TrackedItemBase, public virtual ITool {
public:
    ForeignTool() : TrackedItemBase("Foreign") {}

    ToolPinTrackingCollectionPtr Inputs() const override { return inputs_; }
    ToolPinTrackingCollectionPtr Outputs() const override { return outputs_; }
    IRunStatusPtr RunStatus() const override { return nullptr; }
    bool Enabled() const override { return true; }
    void setEnabled(bool) override {}
    RecordPtr CreateCurrentRecord() override { return nullptr; }
    RecordPtr CreateLastRunRecord() override { return nullptr; }
    Plix::Event<>& RanEvent() override { return ran_; }
    void Run() override {}
    void CheckRunConditionsSelf() const override {}
    bool IsCheckRunConditionsDelegateToOwner() const override { return false; }
    Plix::Event<>& RunningEvent() override { return running_; }
    IToolPtr CopyBase(ToolCopyModeConstants) const override { return nullptr; }

private:
    ToolPinTrackingCollectionPtr inputs_ = std::make_shared<Implementation::ToolPinTrackingCollection>();
    ToolPinTrackingCollectionPtr outputs_ = std::make_shared<Implementation::ToolPinTrackingCollection>();
    Plix::Event<> ran_;
    Plix::Event<> running_;

    RTTR_ENABLE(Implementation::TrackedItemBase, ITool)
};

// A block "Block" with terminals, tools of every kind of pin, and pins it
// does not own: a terminal and a tool pin of another block, a loose pin.
//   terminals  in "InName" (path "InPath", double), anyIn "AnyIn" (variant),
//              out "OutName" (path "OutPath", double), anyOut "AnyOut" (variant)
//   tools      a, b (ScaleTool "A", "B"), img (ImageTool "Img"), probe (ProbeTool "Probe")
struct LinkFixture {
    LinkFixture()
    {
        a->setName("A");
        b->setName("B");
        img->setName("Img");
        for (const IToolPtr& tool : {IToolPtr(a), IToolPtr(b), IToolPtr(img), IToolPtr(probe)}) {
            block->Tools()->Add(tool);
        }
        other->Tools()->Add(otherTool);
    }

    // Raises a change with `flags` on `link`, as the binding itself would.
    void RaiseOnLink(const DataBindingPtr& link, std::int64_t flags) const
    {
        link->ChangedEvent().Raise(std::make_shared<ChangedEventArgs>(flags));
    }

    ToolBlockPtr block = NewBlock("Block");
    ToolPinPtr in = AddInputTerminal(block, "InName", rttr::type::get<double>(), "InPath");
    ToolPinPtr anyIn = AddInputTerminal(block, "AnyIn", rttr::type::get<rttr::variant>());
    ToolPinPtr out = AddOutputTerminal(block, "OutName", rttr::type::get<double>(), "OutPath");
    ToolPinPtr anyOut = AddOutputTerminal(block, "AnyOut", rttr::type::get<rttr::variant>());
    Tools::ScaleToolPtr a = Tools::ScaleTool::Create();
    Tools::ScaleToolPtr b = Tools::ScaleTool::Create();
    Tools::ImageToolPtr img = Tools::ImageTool::Create();
    std::shared_ptr<ProbeTool> probe = ProbeTool::Create("Probe");

    ToolBlockPtr other = NewBlock("Other");
    ToolPinPtr otherIn = AddInputTerminal(other, "OtherIn");
    ToolPinPtr otherOut = AddOutputTerminal(other, "OtherOut");
    Tools::ScaleToolPtr otherTool = Tools::ScaleTool::Create();
    ToolPinPtr loose = ToolPin::Create("Loose", rttr::type::get<double>());
};

inline std::vector<ToolPinPtr> PinsOf(const ToolPinCollectionPtr& pins)
{
    std::vector<ToolPinPtr> result;
    if (pins) {
        for (const auto& pin : *pins) {
            result.push_back(pin);
        }
    }
    return result;
}

// Readable pin lists for failure output.
inline std::string Describe(const std::vector<ToolPinPtr>& pins)
{
    std::string text = "[";
    for (const auto& pin : pins) {
        text += (text.size() > 1 ? ", " : "") + (pin ? pin->Name() : std::string("(empty)"));
    }
    return text + "]";
}

inline std::string InvalidPinText(const std::string& name) { return "The specified pin " + name + " is invalid"; }

inline std::string ArgNullText(const std::string& argument)
{
    return Framework::Support::FormatMessageArgs(Strings::IDS_Zor_InvalidArgNull_1, {argument});
}

inline std::string BindingFailedText(const std::string& destinationTool, const std::string& destinationPin,
                                     const std::string& sourceTool, const std::string& sourcePin,
                                     const std::string& error)
{
    return Framework::Support::FormatMessageArgs(Strings::RkDataBindingFailed,
                                                 {destinationTool, destinationPin, sourceTool, sourcePin, error});
}

// The message of the exception of type E that `action` throws; a test
// failure, and "", when it throws nothing or something else.
template <class E>
std::string MessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const E& error) {
        return error.what();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "threw another exception: " << error.what();
        return "";
    }
    ADD_FAILURE() << "threw nothing";
    return "";
}

// While alive, the configuration switch disables scripting: a compile then
// makes the disabled result without starting the runtime.
class ScriptingDisabled {
public:
    ScriptingDisabled()
    {
        char folder[] = "/tmp/zorvex-toolblock-config-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            ADD_FAILURE() << "no configuration folder";
            return;
        }
        folder_ = folder;
        std::ofstream(folder_ + "/Quillmet.INI") << "[ZorScript]\nDisable=True\n";
        PalUtils::SetConfigurationDirectory(folder_);
    }
    ~ScriptingDisabled()
    {
        PalUtils::SetConfigurationDirectory("");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ScriptingDisabled(const ScriptingDisabled&) = delete;
    ScriptingDisabled& operator=(const ScriptingDisabled&) = delete;

    // True when a compile would now be refused.
    static bool InEffect()
    {
        return PalUtils::GetConfigurationString("ZorScript", "Disable", "False", "Quillmet.INI") != "False";
    }

private:
    std::string folder_;
};

} // namespace Zorvex::Optira::ToolBlockTests
