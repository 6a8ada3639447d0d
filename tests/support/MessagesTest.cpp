/*
 * Pins the exact wording of the framework and core message constants. Two tables pair each
 * constant with a literal copy of its text, and one shared loop compares them, so both tests
 * differ only in the table they pass. Changing a message therefore means changing its literal here
 * as well. Placeholders such as %1 are compared as raw text, since nothing is formatted.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <support/CoreMessages.hpp>
#include <support/FrameworkMessages.hpp>

namespace {

namespace S = Zorvex::Optira::Framework::Support;

// The actual text is held by reference, so a row makes no copy and relies on the constant
// outliving the table.
struct MessageCase {
    const char* name;
    const std::string& actual;
    const char* expected;
};

// The constant is written once and used twice: as a quoted name for failure output and, qualified
// with S, as the value to compare. Name and value therefore cannot drift apart.
#define ZORVEX_MESSAGE(constant, literal) MessageCase{#constant, S::constant, literal}

// The table is a function-local static, so it is built on the first call, when the test is already
// running. A namespace-scope table could be built before the constants of another translation unit
// and bind to strings not yet constructed.
const std::vector<MessageCase>& FrameworkTexts()
{
    // Blanks count in the comparison. The last two texts end in a colon and a space, and dropping
    // that space from either side fails the test.
    static const std::vector<MessageCase> cases = {
        ZORVEX_MESSAGE(RkToolNotInToolBlock, "Expected this ToolBlock to contain the Tool %1"),
        ZORVEX_MESSAGE(RkInvalidLink, "The specified link is invalid"),
        ZORVEX_MESSAGE(RkInvalidPin, "The specified pin %1 is invalid"),
        ZORVEX_MESSAGE(RkToolBlockChildOfItself, "ToolBlock cannot be a child of itself"),
        ZORVEX_MESSAGE(RkLinkPinsOfSameTool, "Cannot link 2 ToolPins that are owned by the same tool"),
        ZORVEX_MESSAGE(RkLinkIncompatiblePinTypes,
                       "Cannot link incompatible PinTypes: %1 has PinType %2, and %3 has PinType %4"),
        ZORVEX_MESSAGE(RkNoLinkSubject, "Cannot get Link Subject for this pin"),
        ZORVEX_MESSAGE(RkNoLinkPath, "Cannot get Link Path for this pin"),
        ZORVEX_MESSAGE(RkSimpleScriptNotSupported, "Simple scripts are not supported in Optira."),
        ZORVEX_MESSAGE(RkVbNetScriptNotSupported, "VB.NET scripts are not supported in Optira."),
        ZORVEX_MESSAGE(RkScriptNotConverted, "Could not convert script."),
        ZORVEX_MESSAGE(RkScriptingDisabled, "Scripting is disabled in Quillmet configuration file (see Quillmet.ini)"),
        ZORVEX_MESSAGE(RkScriptDirectoryNotCreated, "Failed to create directory for Quillmet script files."),
        ZORVEX_MESSAGE(RkToolNotToolBase, "ToolBlock expects contained tools can be cast to ToolBase."),
        ZORVEX_MESSAGE(RkNoToolsProvided, "No tools provided."),
        ZORVEX_MESSAGE(RkCopyToolsNotInToolBlock,
                       "Cannot copy tools to ToolBlockClipboard unless they are part of the ToolBlock."),
        ZORVEX_MESSAGE(RkCreateLinkFailed, "Failed to create link: "),
        ZORVEX_MESSAGE(RkCreateLinkWithExistingToolFailed, "Failed to create link with existing tool: "),
    };
    return cases;
}

const std::vector<MessageCase>& CoreTexts()
{
    // RkEmptyDestinationPath and RkEmptyDestinationPath2 carry the same text but are separate
    // constants, so each has its own row. Where a literal is split over two source lines the
    // compiler joins the pieces, and the blank that ends the first piece is part of the expected
    // text.
    static const std::vector<MessageCase> cases = {
        ZORVEX_MESSAGE(RkPersistenceVersionMismatch, "Persistence version mismatch in %1"),
        ZORVEX_MESSAGE(RkParentNotPinCollection, "Expected Parent to be a ToolPinTrackingCollectionPtr"),
        ZORVEX_MESSAGE(RkGrandparentNotTool, "Expected Parent of Parent to be an IToolPtr"),
        ZORVEX_MESSAGE(RkInvalidPinMode, "The ToolPin Mode is not valid"),
        ZORVEX_MESSAGE(RkInvalidPinName, "The ToolPin name is not valid"),
        ZORVEX_MESSAGE(RkInvalidPinPath, "The ToolPin path is not valid"),
        ZORVEX_MESSAGE(RkPinPathFixedInMode, "The ToolPin Path cannot be changed in this Mode"),
        ZORVEX_MESSAGE(RkNullPinType, "The ToolPin type cannot be null"),
        ZORVEX_MESSAGE(RkPinNameCSharpKeyword, "Invalid pin name \"%1\" is a C# key word."),
        ZORVEX_MESSAGE(RkPinNameVbKeyword, "Invalid pin name \"%1\" is a VB key word."),
        ZORVEX_MESSAGE(RkPinNameInvalidCharacters, "Invalid pin name \"%1\" contains one or more invalid characters."),
        ZORVEX_MESSAGE(RkPinNotToolTerminal, "Expected Pin to be a member of Tools.Inputs or Tools.Outputs"),
        ZORVEX_MESSAGE(RkPinNotInToolBlock, "Expected Pin to be part of a ToolBlock"),
        ZORVEX_MESSAGE(RkInvalidPropertyName, "Unable to access %1 because property name %2 is invalid"),
        ZORVEX_MESSAGE(RkNullSourcePath, "Cannot access %1 because source path %2 is null"),
        ZORVEX_MESSAGE(RkNoPropertyPath, "Cannot access a property value because no Path was supplied"),
        ZORVEX_MESSAGE(RkNoSubject, "Cannot access %1 because no Subject was supplied"),
        ZORVEX_MESSAGE(RkPropertySourceException, "Exception from property source %1: %2"),
        ZORVEX_MESSAGE(RkNoStateFlagForProperty, "Cannot find StateFlag for property: %1"),
        ZORVEX_MESSAGE(RkWatcherSourceNotChangedEvent, "Cannot convert PropertyWatcher source to IChangedEventPtr type"),
        ZORVEX_MESSAGE(RkEmptyDestinationPath, "The destinationPath cannot be empty"),
        ZORVEX_MESSAGE(RkEmptyDestinationPath2, "The destinationPath cannot be empty"),
        ZORVEX_MESSAGE(RkDelegatedToOwner, "Not supposed to call me when delegated to the owner"),
        ZORVEX_MESSAGE(RkLinkedPinPathChange, "Changing the path of a linked pin is not supported."),
        ZORVEX_MESSAGE(RkTerminalValueNotConverted,
                       "Failed to convert value of pin %1 of type %2 from a serialized "
                       "ZorToolBlockTerminalCollection."),
        ZORVEX_MESSAGE(RkAddPinFailed, "Failed to add pin %1 of type %2 to a ToolPinTrackingCollection"),
    };
    return cases;
}

#undef ZORVEX_MESSAGE

// EXPECT_EQ does not stop the loop, so one run reports every wrong text. The literal is wrapped in
// a std::string so that contents are compared, and the row's name tells which constant failed.
void ExpectTexts(const std::vector<MessageCase>& cases)
{
    for (const MessageCase& c : cases) {
        EXPECT_EQ(c.actual, std::string(c.expected)) << c.name;
    }
}

TEST(MessagesTest, FrameworkTextsMatch)
{
    ExpectTexts(FrameworkTexts());
}

TEST(MessagesTest, CoreTextsMatch)
{
    ExpectTexts(CoreTexts());
}

} // namespace
