#pragma once

// A check that the link queries, the link counts of the tool form of
// RemoveLinks, the run-condition check and the per-link change connections
// agree with a plain walk of the block's links.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <optira/Core/RttrUtils.hpp>

#include "toolblock/ToolBlockTestSupport.hpp"

namespace Zorvex::Optira::ToolBlockTests {

// The pins a link of `block` can end at: its terminals, then its tools' pins.
inline std::vector<ToolPinPtr> LinkEndsOf(const ToolBlock& block)
{
    std::vector<ToolPinPtr> pins;
    const auto append = [&pins](const ToolPinTrackingCollectionPtr& collection) {
        for (const ToolPinPtr& pin : *collection) {
            pins.push_back(pin);
        }
    };
    append(block.Inputs());
    append(block.Outputs());
    for (const IToolPtr& tool : *block.Tools()) {
        append(tool->Inputs());
        append(tool->Outputs());
    }
    return pins;
}

// What a link stores for `pin`, a terminal of `block` or a pin of one of its tools.
inline std::pair<rttr::variant, std::string> StoredEndOf(const ToolBlock& block, const ToolPin& pin)
{
    const IToolPtr owner = pin.GetToolOwner();
    if (owner.get() == static_cast<const ITool*>(&block)) {
        return {pin.IsInput() ? rttr::variant(block.Inputs()) : rttr::variant(block.Outputs()), pin.Path()};
    }
    if (pin.Mode() == PinModeConstants::Property) {
        return {rttr::variant(owner), pin.Path()};
    }
    return {rttr::variant(owner), (pin.IsInput() ? "Inputs." : "Outputs.") + pin.Path()};
}

// The pin a stored end names, found the plain way.
inline ToolPinPtr PinOfStoredEnd(const rttr::variant& subject, const std::string& path, bool outputs)
{
    ToolPinTrackingCollectionPtr pins;
    std::string pinPath = path;
    if (subject.is_type<IToolPtr>()) {
        const IToolPtr tool = subject.get_value<IToolPtr>();
        pins = outputs ? tool->Outputs() : tool->Inputs();
        if (std::dynamic_pointer_cast<ToolBlock>(tool) && pinPath.find('.') != std::string::npos) {
            pinPath.erase(0, pinPath.find('.') + 1);
        }
    } else if (subject.is_type<ToolPinTrackingCollectionPtr>()) {
        pins = subject.get_value<ToolPinTrackingCollectionPtr>();
    }
    if (pins) {
        for (const ToolPinPtr& pin : *pins) {
            if (pin->Path() == pinPath) {
                return pin;
            }
        }
    }
    return nullptr;
}

inline std::vector<DataBindingPtr> LinksOf(const ToolBlock& block)
{
    const auto links = block.Links();
    return std::vector<DataBindingPtr>(links->begin(), links->end());
}

// The links of `before` that the block no longer has keep no change connection, wherever they came from.
inline void ExpectRemovedLinksUnconnected(const std::vector<DataBindingPtr>& before, const ToolBlock& block)
{
    const auto links = block.Links();
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (links->IndexOf(before[i]) < 0) {
            EXPECT_EQ(before[i]->ChangedEvent().Signal().slot_count(), 0u) << "removed link " << i;
        }
    }
}

inline void ExpectLinksInStep(ToolBlock& block)
{
    const auto links = block.Links();
    for (const ToolPinPtr& pin : LinkEndsOf(block)) {
        SCOPED_TRACE("pin " + pin->Name());
        const bool terminal = pin->GetToolOwner().get() == static_cast<const ITool*>(&block);
        const bool isSource = terminal ? pin->IsInput() : pin->IsOutput();
        const auto [subject, path] = StoredEndOf(block, *pin);
        std::vector<ToolPinPtr> expected;
        for (const DataBindingPtr& link : *links) {
            if (isSource && RttrUtils::VariantEqual(link->Source(), subject) && link->SourcePath() == path) {
                expected.push_back(PinOfStoredEnd(link->Destination(), link->DestinationPath(), false));
            } else if (!isSource && RttrUtils::VariantEqual(link->Destination(), subject) &&
                       link->DestinationPath() == path) {
                expected.push_back(PinOfStoredEnd(link->Source(), link->SourcePath(), true));
            }
        }
        EXPECT_EQ(PinsOf(block.GetLinkedPins(*pin)), expected);
    }
    ILinkManager& manager = Manager(block);
    for (const IToolPtr& tool : *block.Tools()) {
        SCOPED_TRACE("tool " + tool->Name());
        const rttr::variant subject = tool;
        int touching = 0;
        bool failedInto = false;
        for (const DataBindingPtr& link : *links) {
            const bool into = RttrUtils::VariantEqual(link->Destination(), subject);
            touching += into || RttrUtils::VariantEqual(link->Source(), subject) ? 1 : 0;
            failedInto = failedInto || (into && link->UpdateException());
        }
        EXPECT_EQ(manager.RemoveLinks(tool), touching);
        if (failedInto) {
            EXPECT_THROW(manager.CheckRunConditionsForSubTool(tool), InvalidOperationException);
        } else {
            EXPECT_NO_THROW(manager.CheckRunConditionsForSubTool(tool));
        }
    }
    // Each link has exactly its own change connection.
    FlagLog log(block);
    for (int i = 0; i < links->Count(); ++i) {
        log.Clear();
        links->Item(i)->ChangedEvent().Raise(std::make_shared<ChangedEventArgs>(DataBinding::SfUpdateException));
        EXPECT_EQ(log.Count(ToolBlock::SfLinks), 1) << "link " << i;
    }
}

} // namespace Zorvex::Optira::ToolBlockTests
