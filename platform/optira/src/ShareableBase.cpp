#include <optira/Core/ShareableBase.hpp>

#include <array>
#include <exception>

namespace Zorvex::Optira {

namespace {

// Arguments for a raise. An earlier one with the same flags is used again when
// nobody kept it (this thread holds the only reference), which spares an
// allocation per change; the arguments are immutable, so no one can tell.
ChangedEventArgsPtr ArgsFor(std::int64_t stateFlags)
{
    thread_local std::array<ChangedEventArgsPtr, 4> spares;
    thread_local std::size_t next = 0;
    for (const ChangedEventArgsPtr& spare : spares) {
        if (spare && spare->StateFlags() == stateFlags && spare.use_count() == 1) {
            return spare;
        }
    }
    ChangedEventArgsPtr args = std::make_shared<ChangedEventArgs>(stateFlags);
    spares[next] = args;
    next = (next + 1) % spares.size();
    return args;
}

} // namespace

ShareableBase::~ShareableBase() = default;

std::string ShareableBase::ToString() const
{
    return get_type().get_name().to_string();
}

// Only the ShareableBase part is passed on; the members of this class start fresh.
ChangedEventShareableBase::ChangedEventShareableBase(const ChangedEventShareableBase& other)
    : IObject(), IChangedEvent(), ShareableBase(other)
{
}

ChangedEventShareableBase::~ChangedEventShareableBase() = default;

void ChangedEventShareableBase::SuspendChangedEvent()
{
    ++suspendCount_;
}

void ChangedEventShareableBase::ResumeAndRaiseChangedEvent()
{
    if (suspendCount_ == 0) {
        return;
    }
    if (--suspendCount_ > 0) {
        return;
    }
    const std::int64_t flags = pendingFlags_;
    pendingFlags_ = 0;
    if (flags != 0) {
        OnChanged_(flags);
    }
}

void ChangedEventShareableBase::OnChanged_(const ChangedEventArgsPtr& args)
{
    if (!args) {
        return;
    }
    if (suspendCount_ > 0) {
        pendingFlags_ |= args->StateFlags();
        return;
    }
    // Nobody ever listened: skip creating the signal. Otherwise raise right
    // away; asking for subscribers first would lock the signal twice.
    if (changedEvent_.SignalCreated()) {
        changedEvent_.Raise(args);
    }
}

void ChangedEventShareableBase::OnChanged_(std::int64_t stateFlags)
{
    if (suspendCount_ > 0) {
        pendingFlags_ |= stateFlags;
        return;
    }
    // Nobody listens: no arguments to build.
    if (!changedEvent_.SignalCreated()) {
        return;
    }
    OnChanged_(ArgsFor(stateFlags));
}

ChangedEventSuspender::ChangedEventSuspender(IChangedEventPtr target) : target_(std::move(target))
{
    if (target_) {
        target_->SuspendChangedEvent();
    }
}

// Destructors are noexcept by default; this lets an error from a change handler reach the caller.
ChangedEventSuspender::~ChangedEventSuspender() noexcept(false)
{
    if (!target_) {
        return;
    }
    if (std::uncaught_exceptions() > 0) {
        try {
            target_->ResumeAndRaiseChangedEvent();
        } catch (...) {
            // Another error is on its way; this one must not end the process.
        }
        return;
    }
    target_->ResumeAndRaiseChangedEvent();
}

ObjectBase::~ObjectBase() = default;

std::string ObjectBase::ToString() const
{
    return get_type().get_name().to_string();
}

} // namespace Zorvex::Optira
