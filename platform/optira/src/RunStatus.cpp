/*
 * Holds the outcome of a tool run and turns a stored integer back into a result constant after a
 * range check.
 */
#include <optira/Core/RunStatus.hpp>

#include <utility>

#include <optira/Core/Exceptions.hpp>

namespace Zorvex::Optira::Implementation {

RunStatus::RunStatus() = default;

// ToolBase::Run() passes processingTime in milliseconds.
RunStatus::RunStatus(ToolResultConstants result, std::string message, double processingTime)
    : result_(result), message_(std::move(message)), processingTime_(processingTime)
{
}

RunStatus::~RunStatus() = default;

// The shared pointer comes from ShareableBase and is cast down, so it shares ownership with the
// existing holders.
std::shared_ptr<RunStatus> RunStatus::shared_from_this()
{
    return std::dynamic_pointer_cast<RunStatus>(ShareableBase::shared_from_this());
}

std::shared_ptr<const RunStatus> RunStatus::shared_from_this() const
{
    return std::dynamic_pointer_cast<const RunStatus>(ShareableBase::shared_from_this());
}

// Both ends of the range are valid. The test relies on the constants between Error and Reject
// being consecutive.
ToolResultConstants RunStatus::CheckedResult(std::int32_t value)
{
    if (value < static_cast<std::int32_t>(ToolResultConstants::Error) ||
        value > static_cast<std::int32_t>(ToolResultConstants::Reject)) {
        throw SerializationException("RunStatus::serialize(): result " + std::to_string(value) +
                                     " is not a ToolResultConstants value");
    }
    return static_cast<ToolResultConstants>(value);
}

} // namespace Zorvex::Optira::Implementation
