#pragma once

// Helpers shared by the benchmarks.
#include <memory>
#include <string>
#include <vector>

#include <optira/Core/Tools.hpp>

namespace Zorvex::Optira::Bench {

// `count` ResultTools "Tool0", "Tool1", ... that accept.
inline std::vector<std::shared_ptr<Tools::ResultTool>> MakeTools(int count)
{
    std::vector<std::shared_ptr<Tools::ResultTool>> tools;
    for (int i = 0; i < count; ++i) {
        auto tool = Tools::ResultTool::Create();
        tool->setName("Tool" + std::to_string(i));
        tool->setResult(ToolResultConstants::Accept);
        tools.push_back(tool);
    }
    return tools;
}

} // namespace Zorvex::Optira::Bench
