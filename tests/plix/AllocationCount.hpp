#pragma once

#include <cstddef>

// The test binary's global operator new counts the allocations of each thread.
namespace PlixTests {

std::size_t AllocationCount();

} // namespace PlixTests
