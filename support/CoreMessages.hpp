/*
 * Keeps the wording of these errors in one place as string constants. Markers such as %1 and %2
 * show where a value belongs, so changing their number or order also concerns the code that fills
 * them. Being const at namespace scope, each string exists once per source file that includes the
 * header, so its address is no identity to compare.
 */
#pragma once

#include <string>

// Texts about pins, data bindings, property watching and persistence.
namespace Zorvex::Optira::Framework::Support {

const std::string RkPersistenceVersionMismatch = "Persistence version mismatch in %1";
// Concerns the direct parent; the next text concerns the level above it.
const std::string RkParentNotPinCollection = "Expected Parent to be a ToolPinTrackingCollectionPtr";
const std::string RkGrandparentNotTool = "Expected Parent of Parent to be an IToolPtr";
const std::string RkInvalidPinMode = "The ToolPin Mode is not valid";
const std::string RkInvalidPinName = "The ToolPin name is not valid";
const std::string RkInvalidPinPath = "The ToolPin path is not valid";
const std::string RkPinPathFixedInMode = "The ToolPin Path cannot be changed in this Mode";
const std::string RkNullPinType = "The ToolPin type cannot be null";
// Differs from the next text only in the language whose key word was hit.
const std::string RkPinNameCSharpKeyword = "Invalid pin name \"%1\" is a C# key word.";
const std::string RkPinNameVbKeyword = "Invalid pin name \"%1\" is a VB key word.";
const std::string RkPinNameInvalidCharacters = "Invalid pin name \"%1\" contains one or more invalid characters.";
const std::string RkPinNotToolTerminal = "Expected Pin to be a member of Tools.Inputs or Tools.Outputs";
const std::string RkPinNotInToolBlock = "Expected Pin to be part of a ToolBlock";
// %1 is what was being accessed, %2 the property name that was rejected.
const std::string RkInvalidPropertyName = "Unable to access %1 because property name %2 is invalid";
const std::string RkNullSourcePath = "Cannot access %1 because source path %2 is null";
const std::string RkNoPropertyPath = "Cannot access a property value because no Path was supplied";
const std::string RkNoSubject = "Cannot access %1 because no Subject was supplied";
const std::string RkPropertySourceException = "Exception from property source %1: %2";
const std::string RkNoStateFlagForProperty = "Cannot find StateFlag for property: %1";
const std::string RkWatcherSourceNotChangedEvent = "Cannot convert PropertyWatcher source to IChangedEventPtr type";
const std::string RkEmptyDestinationPath = "The destinationPath cannot be empty";
// Same wording as the constant above, so the message alone does not tell which of the two was
// used.
const std::string RkEmptyDestinationPath2 = "The destinationPath cannot be empty";
const std::string RkDelegatedToOwner = "Not supposed to call me when delegated to the owner";
const std::string RkLinkedPinPathChange = "Changing the path of a linked pin is not supported.";
// %1 is the pin and %2 its type, the same order as in RkAddPinFailed.
const std::string RkTerminalValueNotConverted =
    "Failed to convert value of pin %1 of type %2 from a serialized ZorToolBlockTerminalCollection.";
const std::string RkAddPinFailed = "Failed to add pin %1 of type %2 to a ToolPinTrackingCollection";

} // namespace Zorvex::Optira::Framework::Support
