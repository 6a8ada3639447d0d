#pragma once

#include <cstddef>

// The test binary's global operator new, able to refuse one allocation.
namespace Zorvex::Optira::ToolBlockTests::AllocationFault {

// The next allocation of exactly `size` bytes throws std::bad_alloc.
void RefuseNext(std::size_t size);
// Whether a refusal is still waiting for its allocation.
bool Pending();
// Records the largest allocation made until StopMeasuring.
void StartMeasuring();
std::size_t StopMeasuring();

} // namespace Zorvex::Optira::ToolBlockTests::AllocationFault
