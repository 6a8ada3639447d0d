/*
 * Carries the result, message and duration of a run as a shareable, archivable object behind the
 * IRunStatus interface. The public members offer no setters, so the values come from construction
 * or from loading through serialize. Both branches of serialize handle the fields in the same
 * order, which has to stay so for archives to load.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <optira/Core/Archive.hpp>
#include <optira/Core/Enums.hpp>
#include <optira/Core/Fwd.hpp>
#include <optira/Core/ITool.hpp>
#include <optira/Core/ShareableBase.hpp>

namespace Zorvex::Optira::Implementation {

// The outcome of one run: result, message and processing time (milliseconds).
class ZORVEX_OPTIRA_CORE_API RunStatus : public ShareableBase, public virtual IRunStatus {
public:
    RunStatus();
    RunStatus(ToolResultConstants result, std::string message, double processingTime);
    ~RunStatus() override;

    ToolResultConstants Result() const override { return result_; }
    std::string Message() const override { return message_; }
    double ProcessingTime() const override { return processingTime_; }

    std::shared_ptr<RunStatus> shared_from_this();
    std::shared_ptr<const RunStatus> shared_from_this() const;

    // Stored: the ShareableBase part, the result (32 bits), the message, the time.
    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version)
    {
        if constexpr (std::is_base_of_v<cereal::detail::InputArchiveBase, Ar>) {
            CheckSerializationVersionMismatch(version, 1, "RunStatus::serialize()");
            ar(cereal::base_class<ShareableBase>(this));
            // Read as a plain integer first, so that a number outside the enumeration is refused
            // by CheckedResult before it can reach result_. By then message_ and processingTime_
            // are already overwritten, so a refused load leaves the object partly changed.
            std::int32_t result = 0;
            ar(result);
            Archive::String(ar, message_);
            ar(processingTime_);
            result_ = CheckedResult(result);
        } else {
            ar(cereal::base_class<ShareableBase>(this));
            ar(static_cast<std::int32_t>(result_));
            Archive::String(ar, message_);
            ar(processingTime_);
        }
    }

private:
    // SerializationException for a value outside ToolResultConstants.
    static ToolResultConstants CheckedResult(std::int32_t value);

    // Starts as Error, so a status does not count as a success unless something sets it.
    ToolResultConstants result_ = ToolResultConstants::Error;
    std::string message_;
    double processingTime_ = 0;

    RTTR_ENABLE(ShareableBase, IRunStatus)
};

} // namespace Zorvex::Optira::Implementation

ZORVEX_OPTIRA_SHARED_FROM_THIS_BASE(Zorvex::Optira::Implementation::RunStatus)
