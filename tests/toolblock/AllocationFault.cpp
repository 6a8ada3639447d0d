// Kept apart from its callers so that no allocation is inlined beside a free.
#include "toolblock/AllocationFault.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> refusedSize{0};
std::atomic<bool> measuring{false};
std::atomic<std::size_t> largestSize{0};

} // namespace

namespace Zorvex::Optira::ToolBlockTests::AllocationFault {

void RefuseNext(std::size_t size) { refusedSize = size; }

bool Pending() { return refusedSize.load() != 0; }

void StartMeasuring()
{
    largestSize = 0;
    measuring = true;
}

std::size_t StopMeasuring()
{
    measuring = false;
    return largestSize.load();
}

} // namespace Zorvex::Optira::ToolBlockTests::AllocationFault

// Under AddressSanitizer its own operator new stays: the measurement then
// reports nothing and the test that needs the fault skips itself.
#if !defined(__SANITIZE_ADDRESS__)
void* operator new(std::size_t size)
{
    std::size_t expected = size;
    if (size != 0 && refusedSize.compare_exchange_strong(expected, 0)) {
        throw std::bad_alloc();
    }
    if (measuring.load()) {
        std::size_t largest = largestSize.load();
        while (size > largest && !largestSize.compare_exchange_weak(largest, size)) {
        }
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#endif
