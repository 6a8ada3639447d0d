// Demonstration of the tool-block library: a block whose input terminal feeds
// two scaling tools in a row, whose result reaches the block's output terminal.
#include <iostream>
#include <memory>
#include <string>

#include <optira/Core/RunStatus.hpp>
#include <optira/Core/ToolPin.hpp>
#include <optira/Core/ToolPinCollection.hpp>
#include <optira/Core/Tools.hpp>
#include <optira/Framework/ToolBlock.hpp>
#include <support/FrameworkMessages.hpp>
#include <support/MessageFormat.hpp>

namespace {

using Zorvex::Optira::ToolResultConstants;
using Zorvex::Optira::Framework::ToolBlock;
using Zorvex::Optira::Implementation::ToolPin;

// The switch has no default, so compilers that check enum switches can point out a new enumerator.
// A value outside the four ends up as "?".
const char* ResultName(ToolResultConstants result)
{
    switch (result) {
    case ToolResultConstants::Accept:
        return "Accept";
    case ToolResultConstants::Warning:
        return "Warning";
    case ToolResultConstants::Reject:
        return "Reject";
    case ToolResultConstants::Error:
        return "Error";
    }
    return "?";
}

// Expects a block that has an output pin with the key "Out", which main adds before the first run.
void PrintRun(const ToolBlock& block)
{
    const auto status = block.RunStatus();
    std::cout << "  result:  " << ResultName(status->Result()) << "\n";
    std::cout << "  message: \"" << status->Message() << "\"\n";
    // The pin's value may be an empty variant, which has no text to show, hence the check for
    // validity before it is printed.
    const auto out = block.Outputs()->ItemByKey("Out")->Value();
    std::cout << "  output:  " << (out.is_valid() ? out.to_string() : std::string("(none)")) << "\n";
}

} // namespace

int main()
{
    using namespace Zorvex::Optira;

    std::cout << "Message formatter\n  "
              << Framework::Support::FormatMessageArgs(Framework::Support::RkInvalidPin, {"Pin1"}) << "\n";

    auto block = Framework::CreateToolBlock().get_value<std::shared_ptr<ToolBlock>>();
    block->setName("Demo");
    // The name given here is the key by which the pins are looked up later, for the links, for the
    // input value and in PrintRun.
    block->Inputs()->Add(ToolPin::Create("In", rttr::type::get<double>()));
    block->Outputs()->Add(ToolPin::Create("Out", rttr::type::get<double>()));

    auto doubler = Tools::ScaleTool::Create();
    doubler->setName("Doubler");
    // Just the factor is set here and just the offset on the second tool, so each tool does one
    // half of the printed formula.
    doubler->setFactor(2.0);
    auto shifter = Tools::ScaleTool::Create();
    shifter->setName("Shifter");
    shifter->setOffset(0.5);
    block->Tools()->Add(doubler);
    block->Tools()->Add(shifter);

    // Source first, destination second. The three links form one path: 20 enters at In, the
    // doubler makes it 40, the shifter makes it 40.5, and that arrives at Out. The looked-up pins
    // are dereferenced at once, so both terminals have to exist by now.
    block->AddLink(*block->Inputs()->ItemByKey("In"), *doubler->ValuePin());
    block->AddLink(*doubler->ResultPin(), *shifter->ValuePin());
    block->AddLink(*shifter->ResultPin(), *block->Outputs()->ItemByKey("Out"));
    std::cout << "Block \"" << block->Name() << "\" with " << block->Tools()->Count() << " tools and "
              << block->Links()->Count() << " links\n";

    block->Inputs()->ItemByKey("In")->setValue(20.0);
    std::cout << "Run with In = 20 (Out = 20 * 2 + 0.5)\n";
    block->Run();
    PrintRun(*block);

    // Added after the first run and tied to no link, so it leaves the value path alone. In still
    // holds 20 for the second run.
    auto judge = Tools::ResultTool::Create();
    judge->setName("Judge");
    judge->setResult(ToolResultConstants::Warning);
    judge->setMessage("value is high");
    block->Tools()->Add(judge);
    std::cout << "Run with a third tool that warns\n";
    block->Run();
    PrintRun(*block);
    return 0;
}
