/*
 * Gives shared objects a text form and change events that can be suspended. While suspended,
 * OnChanged_() gathers state flags in pendingFlags_, and the last resume raises them as one event.
 * ChangedEventSuspender ties both calls to a scope.
 */
#include <optira/Core/ShareableBase.hpp>

#include <exception>

namespace Zorvex::Optira {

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
    // Suspensions nest: from a count of 2 the first resume just lowers it to 1, the second raises
    // the event.
    if (--suspendCount_ > 0) {
        return;
    }
    const std::int64_t flags = pendingFlags_;
    // Cleared before raising, so a handler that suspends and resumes again does not raise the same
    // flags twice.
    pendingFlags_ = 0;
    if (flags != 0) {
        OnChanged_(std::make_shared<ChangedEventArgs>(flags));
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
    // Nobody listens: skip creating the signal and locking it.
    if (changedEvent_.HasSubscribers()) {
        changedEvent_.Raise(args);
    }
}

void ChangedEventShareableBase::OnChanged_(std::int64_t stateFlags)
{
    if (suspendCount_ > 0) {
        pendingFlags_ |= stateFlags;
        return;
    }
    OnChanged_(std::make_shared<ChangedEventArgs>(stateFlags));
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
