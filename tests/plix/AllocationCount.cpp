#include "AllocationCount.hpp"

#include <new>

#include <dlfcn.h>

// Counts, then hands the allocation to the operator new that this one hides,
// so that the matching operator delete stays the one it pairs with.
namespace {

thread_local std::size_t allocations = 0;

using NewFunction = void* (*)(std::size_t);

NewFunction HiddenNew()
{
    static const NewFunction next = reinterpret_cast<NewFunction>(::dlsym(RTLD_NEXT, "_Znwm"));
    return next;
}

} // namespace

std::size_t PlixTests::AllocationCount() { return allocations; }

void* operator new(std::size_t size)
{
    ++allocations;
    return HiddenNew()(size);
}
