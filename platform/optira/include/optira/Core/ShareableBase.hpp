#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <optira/Core/CerealSettings.hpp>

#include <cereal/details/traits.hpp>
#include <cereal/types/base_class.hpp>
#include <rttr/type>

#include <plix/Event.hpp>
#include <plix/IObject.hpp>

#include <optira/Core/Export.hpp>

namespace Zorvex::Optira {

using Plix::IObject;
using Plix::IObjectPtr;

// Picks the constructor that loading uses: it leaves out what the archive
// then replaces (identities, pins, collections).
struct ForLoading {
    explicit ForLoading() = default;
};

// Arguments of a change notification: the state flags that changed.
class ZORVEX_OPTIRA_CORE_API ChangedEventArgs {
public:
    explicit ChangedEventArgs(std::int64_t stateFlags) : stateFlags_(stateFlags) {}
    std::int64_t StateFlags() const noexcept { return stateFlags_; }
    bool HasFlags(std::int64_t flags) const noexcept { return (stateFlags_ & flags) != 0; }

private:
    std::int64_t stateFlags_;
};

using ChangedEventArgsPtr = std::shared_ptr<ChangedEventArgs>;
using ChangedEventType = Plix::Event<const ChangedEventArgsPtr&>;

// An object that reports its changes as state flags.
class ZORVEX_OPTIRA_CORE_API IChangedEvent : public virtual IObject {
public:
    virtual bool ChangedEventSuspended() const = 0;
    virtual ChangedEventType& ChangedEvent() = 0;
    virtual void ResumeAndRaiseChangedEvent() = 0;
    virtual void SuspendChangedEvent() = 0;

    RTTR_ENABLE(IObject)
};

using IChangedEventPtr = std::shared_ptr<IChangedEvent>;

// Base of every shared framework object.
class ZORVEX_OPTIRA_CORE_API ShareableBase : public std::enable_shared_from_this<ShareableBase>, public virtual IObject {
public:
    ShareableBase() = default;
    ShareableBase(const ShareableBase&) : IObject(), std::enable_shared_from_this<ShareableBase>() {}
    ShareableBase& operator=(const ShareableBase&) { return *this; }
    ~ShareableBase() override;

    // The reflected type name of the object.
    std::string ToString() const override;

    template <class Archive>
    void serialize(Archive&, std::uint32_t)
    {
    }

    RTTR_ENABLE(IObject)
};

using ShareableBasePtr = std::shared_ptr<ShareableBase>;

// A class that offers its own typed shared_from_this misleads cereal about
// which base holds the enable_shared_from_this state; name it for cereal with
// ZORVEX_OPTIRA_SHARED_FROM_THIS_BASE(Class) at global scope, in the header.
#define ZORVEX_OPTIRA_SHARED_FROM_THIS_BASE(...)                                                                       \
    namespace cereal::traits {                                                                                         \
    template <>                                                                                                        \
    struct get_shared_from_this_base<__VA_ARGS__> {                                                                    \
        using type = ::Zorvex::Optira::ShareableBase;                                                                  \
    };                                                                                                                 \
    }

// A shareable object with a change notification. While the notification is
// suspended the flags are gathered and raised once, together, on resume.
class ZORVEX_OPTIRA_CORE_API ChangedEventShareableBase : public ShareableBase, public virtual IChangedEvent {
public:
    ChangedEventShareableBase() = default;
    ChangedEventShareableBase(const ChangedEventShareableBase& other);
    ChangedEventShareableBase& operator=(const ChangedEventShareableBase&) { return *this; }
    ~ChangedEventShareableBase() override;

    bool ChangedEventSuspended() const override { return suspendCount_ > 0; }
    ChangedEventType& ChangedEvent() override { return changedEvent_; }
    void ResumeAndRaiseChangedEvent() override;
    void SuspendChangedEvent() override;

    template <class Archive>
    void serialize(Archive& ar, std::uint32_t)
    {
        ar(cereal::base_class<ShareableBase>(this));
    }

protected:
    virtual void OnChanged_(const ChangedEventArgsPtr& args);
    virtual void OnChanged_(std::int64_t stateFlags);

private:
    ChangedEventType changedEvent_;
    int suspendCount_ = 0;
    std::int64_t pendingFlags_ = 0;

    RTTR_ENABLE(ShareableBase, IChangedEvent)
};

using ChangedEventShareableBasePtr = std::shared_ptr<ChangedEventShareableBase>;

// Suspends an object's change notification for its lifetime. Suspensions
// nest; the outermost one raises what was gathered when it ends.
class ZORVEX_OPTIRA_CORE_API ChangedEventSuspender {
public:
    explicit ChangedEventSuspender(IChangedEventPtr target);
    ChangedEventSuspender(const ChangedEventSuspender&) = delete;
    ChangedEventSuspender& operator=(const ChangedEventSuspender&) = delete;
    // Never throws: an error of a subscriber during the final raise is dropped
    // while another exception unwinds, and passed on otherwise.
    ~ChangedEventSuspender() noexcept(false);

private:
    IChangedEventPtr target_;
};

// Makes cereal build `Class` through its ForLoading constructor; use at
// global scope, in the header, for every class that has one.
#define ZORVEX_OPTIRA_LOADING_CONSTRUCTOR(...)                                                                         \
    namespace cereal {                                                                                                 \
    template <>                                                                                                        \
    inline __VA_ARGS__* access::construct<__VA_ARGS__>()                                                               \
    {                                                                                                                  \
        return new __VA_ARGS__(::Zorvex::Optira::ForLoading{});                                                        \
    }                                                                                                                  \
    }

// Base of framework objects that are not shared.
class ZORVEX_OPTIRA_CORE_API ObjectBase : public virtual IObject {
public:
    ~ObjectBase() override;
    std::string ToString() const override;

    template <class Archive>
    void serialize(Archive&, std::uint32_t)
    {
    }

    RTTR_ENABLE(IObject)
};

} // namespace Zorvex::Optira

