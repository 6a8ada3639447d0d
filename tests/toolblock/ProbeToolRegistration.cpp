/*
 * Makes ProbeTool known to rttr, with Level and Limit readable and writable by name and Reading
 * readable but without a setter.
 */
#include <rttr/registration>

#include "toolblock/ToolBlockTestSupport.hpp"

RTTR_REGISTRATION
{
    using Zorvex::Optira::ToolBlockTests::ProbeTool;
    rttr::registration::class_<ProbeTool>("Zorvex::Optira::ToolBlockTests::ProbeTool")
        .property("Level", &ProbeTool::Level, &ProbeTool::setLevel)
        .property("Limit", &ProbeTool::Limit, &ProbeTool::setLimit)
        .property_readonly("Reading", &ProbeTool::Reading);
}
