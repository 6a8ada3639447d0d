/*
 * Keeps the error wording for tool blocks, links between pins and user scripts as string
 * constants. Some texts have numbered markers for values, others are complete sentences, and two
 * are prefixes that expect more text after them.
 */
#pragma once

#include <string>

// Texts of the errors the tool block and the user script report.
namespace Zorvex::Optira::Framework::Support {

const std::string RkToolNotInToolBlock = "Expected this ToolBlock to contain the Tool %1";
const std::string RkInvalidLink = "The specified link is invalid";
const std::string RkInvalidPin = "The specified pin %1 is invalid";
const std::string RkToolBlockChildOfItself = "ToolBlock cannot be a child of itself";
const std::string RkLinkPinsOfSameTool = "Cannot link 2 ToolPins that are owned by the same tool";
// The markers come in pairs: %1 and %2 are the first pin and its type, %3 and %4 the second pin
// and its type.
const std::string RkLinkIncompatiblePinTypes =
    "Cannot link incompatible PinTypes: %1 has PinType %2, and %3 has PinType %4";
const std::string RkNoLinkSubject = "Cannot get Link Subject for this pin";
const std::string RkNoLinkPath = "Cannot get Link Path for this pin";
const std::string RkSimpleScriptNotSupported = "Simple scripts are not supported in Optira.";
const std::string RkVbNetScriptNotSupported = "VB.NET scripts are not supported in Optira.";
const std::string RkScriptNotConverted = "Could not convert script.";
const std::string RkScriptingDisabled = "Scripting is disabled in Quillmet configuration file (see Quillmet.ini)";
const std::string RkScriptDirectoryNotCreated = "Failed to create directory for Quillmet script files.";
const std::string RkToolNotToolBase = "ToolBlock expects contained tools can be cast to ToolBase.";
const std::string RkNoToolsProvided = "No tools provided.";
const std::string RkCopyToolsNotInToolBlock =
    "Cannot copy tools to ToolBlockClipboard unless they are part of the ToolBlock.";
// This text and the next end in a colon and a space and have no marker, so the reason belongs
// directly behind them; the trailing space must stay.
const std::string RkCreateLinkFailed = "Failed to create link: ";
const std::string RkCreateLinkWithExistingToolFailed = "Failed to create link with existing tool: ";
// DotNetRoslynCompileResult::AddMessage extends all its lists together, which keeps their lengths
// equal.
const std::string RkCompileMessageListsUnequal =
    "The message lists of the scripting compile result are not all of the same length.";

} // namespace Zorvex::Optira::Framework::Support
