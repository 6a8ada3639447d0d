// Makes a tool block, runs it, gives it a C# script, saves it and loads it back.
#include <array>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include <optira/Core/Archive.hpp>
#include <optira/Core/RunStatus.hpp>
#include <optira/Core/ToolPinCollection.hpp>
#include <optira/Core/Tools.hpp>
#include <optira/Framework/Implementation/ScriptCompileMessageCollection.hpp>
#include <optira/Framework/Implementation/ScriptCompileResult.hpp>
#include <optira/Framework/Implementation/ToolBlockScript.hpp>
#include <optira/Framework/ToolBlock.hpp>

using namespace Zorvex::Optira;
using Framework::ToolBlock;
using Implementation::ToolPin;
using Outcome = std::array<std::string, 3>;
// Labels for the three Outcome slots, in the order RunAndPrint fills them; a new slot needs a
// label at the same index.
const char* const kFields[] = {"result", "message", "Out"};

// The outcome holds text copies, so two runs can still be compared after the block has changed.
// The block must have an output pin with the key "Out".
Outcome RunAndPrint(ToolBlock& block, const char* title)
{
    block.Run();
    // The added quotes keep an empty message visible in the printed line.
    const Outcome outcome{rttr::variant(block.RunStatus()->Result()).to_string(),
                          "\"" + block.RunStatus()->Message() + "\"", block.Outputs()->ItemByKey("Out")->Value().to_string()};
    std::cout << title << ": result " << outcome[0] << ", message " << outcome[1] << ", Out " << outcome[2] << "\n";
    return outcome;
}

// The archive type sets the direction: an output archive writes the value, an input archive fills
// it. The stream closes on return, so a file written by one call is complete before the next call
// opens it.
template <class Archive, class Stream, class Value> void Archived(const char* path, Value& value)
{
    // The file streams add their own in or out mode, so the binary flag is enough for both;
    // writing replaces an existing file.
    Stream file(path, std::ios::binary);
    Archive archive(file, SerializerOptionsConstants::Default);
    archive(value);
}

int main()
{
    // CreateToolBlock() returns an rttr::variant that holds a std::shared_ptr<ToolBlock>.
    auto block = Framework::CreateToolBlock().get_value<std::shared_ptr<ToolBlock>>();
    block->Inputs()->Add(ToolPin::Create("In", rttr::type::get<double>()));
    block->Outputs()->Add(ToolPin::Create("Out", rttr::type::get<double>()));
    auto doubler = Tools::ScaleTool::Create(), shifter = Tools::ScaleTool::Create();
    doubler->setFactor(2.0);  // Result = Value * Factor + Offset
    shifter->setOffset(1.0);
    for (auto tool : {doubler, shifter}) block->Tools()->Add(tool);
    // The links form the chain In, doubler, shifter, Out. If an unset factor is 1 and an unset
    // offset 0, an input of 20 becomes 40, then 41.
    block->AddLink(*block->Inputs()->ItemByKey("In"), *doubler->ValuePin());
    block->AddLink(*doubler->ResultPin(), *shifter->ValuePin());
    block->AddLink(*shifter->ResultPin(), *block->Outputs()->ItemByKey("Out"));
    block->Inputs()->ItemByKey("In")->setValue(20.0);
    const Outcome before = RunAndPrint(*block, "tools only");

    // The block's own script: the default user part, with a line of ours before its "return false;".
    const auto script = block->Script();
    std::string source = script->Source();
    // The source must contain this text: otherwise find gives npos and insert throws
    // std::out_of_range.
    source.insert(source.find("return false;"), "message = \"checked by the script\"; result = ToolResultConstants.Warning;\n");
    script->setSource(source);
    script->Compile();
    const auto messages = script->ScriptCompileResult()->Messages();
    for (int i = 0; i < messages->Count(); ++i) std::cout << "compile: " << messages->Item(i)->ToString() << "\n";
    std::cout << "script compiled: " << (script->Compiled() ? "yes" : "no") << "\n";
    const Outcome after = RunAndPrint(*block, "with script");
    for (int i = 0; i < 3; ++i)
        if (before[i] != after[i]) std::cout << "changed: " << kFields[i] << " " << before[i] << " -> " << after[i] << "\n";
    // Save and load both go through a shared_ptr<ToolBlock>, because a pointer to a base is stored
    // in another form.
    Archived<OptiraBinaryOutputArchive, std::ofstream>("block.bin", block);
    std::shared_ptr<ToolBlock> loaded;
    Archived<OptiraBinaryInputArchive, std::ifstream>("block.bin", loaded);
    loaded->Inputs()->ItemByKey("In")->setValue(5.0);
    RunAndPrint(*loaded, "loaded back, In 5");
}
