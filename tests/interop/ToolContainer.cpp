/*
 * Makes ToolContainer known to RTTR by name, with a tool list that is read-only and an abort flag
 * that is writable.
 */
#include "InteropTestSupport.hpp"

#include <rttr/registration>

RTTR_REGISTRATION
{
    using InteropTest::ToolContainer;
    rttr::registration::class_<ToolContainer>("InteropTest::ToolContainer")
        .property_readonly("Tools", &ToolContainer::Tools)
        .property("AbortRunOnToolFailure", &ToolContainer::AbortRunOnToolFailure,
                  &ToolContainer::setAbortRunOnToolFailure);
}
