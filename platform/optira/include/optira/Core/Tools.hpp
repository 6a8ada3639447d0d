#pragma once

// Concrete tools of the core library.
//
// ResultTool   Its run ends with the result and message set in its properties
//              `Result` (ToolResultConstants) and `Message` (text); with
//              `ThrowOnRun` set, its run throws InvalidOperationException with
//              `Message` instead (the run status is then Error). Counts its
//              runs in `RunCount` (not stored). No pins.
// ScaleTool    Input pin "Value" (double, mode Value), output pin "Result"
//              (double) = Value * Factor + Offset; properties `Factor`
//              (default 1) and `Offset` (default 0). A second input pin
//              "Factor" in mode Property (path "Factor") reads and writes the
//              property. Its last-run record holds one sub-record "Result"
//              whose content is the result (double).
// ImageTool    Input pin "InputImage" (IImagePtr). A run takes that image, or
//              makes a new SimpleImage of `Width` x `Height` when the pin is
//              empty, and puts it on the output pin "Image". Its last-run
//              record holds one sub-record "Image" whose content is the image;
//              that sub-record has two child records, "Point" (a PointGraphic,
//              text `PointText`, default "Point") and "Label" (a LabelGraphic,
//              text `LabelText`, default "#").
//
// Each tool is made by its `Create()`, which runs FinalConstruct; the same
// factory is the reflected constructor.

#include <cstdint>
#include <memory>
#include <string>

#include <optira/Core/Enums.hpp>
#include <optira/Core/Fwd.hpp>
#include <optira/Core/Graphics.hpp>
#include <optira/Core/ToolBase.hpp>

namespace Zorvex::Optira::Tools {

class ZORVEX_OPTIRA_CORE_API ResultTool : public Implementation::ToolBase {
public:
    static constexpr std::int64_t SfResult = 0x80;
    static constexpr std::int64_t SfMessage = 0x100;
    static constexpr std::int64_t SfThrowOnRun = 0x200;

    static ResultToolPtr Create();
    ~ResultTool() override;

    std::shared_ptr<ResultTool> shared_from_this();
    std::shared_ptr<const ResultTool> shared_from_this() const;

    ToolResultConstants Result() const noexcept { return result_; }
    void setResult(ToolResultConstants result);
    const std::string& Message() const noexcept { return message_; }
    void setMessage(const std::string& message);
    bool ThrowOnRun() const noexcept { return throwOnRun_; }
    void setThrowOnRun(bool value);
    int RunCount() const noexcept { return runCount_; }

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version);

protected:
    ToolResultConstants InternalRun(std::string& message) override;

private:
    ResultTool();
    explicit ResultTool(ForLoading);
    friend class cereal::access;

    ToolResultConstants result_ = ToolResultConstants::Accept;
    std::string message_;
    bool throwOnRun_ = false;
    int runCount_ = 0;

    RTTR_ENABLE(Implementation::ToolBase)
};

class ZORVEX_OPTIRA_CORE_API ScaleTool : public Implementation::ToolBase {
public:
    static constexpr std::int64_t SfFactor = 0x80;
    static constexpr std::int64_t SfOffset = 0x100;

    static ScaleToolPtr Create();
    ~ScaleTool() override;

    std::shared_ptr<ScaleTool> shared_from_this();
    std::shared_ptr<const ScaleTool> shared_from_this() const;

    double Factor() const noexcept { return factor_; }
    void setFactor(double factor);
    double Offset() const noexcept { return offset_; }
    void setOffset(double offset);

    // The pins the tool reads and writes.
    Implementation::ToolPinPtr ValuePin() const { return valuePin_; }
    Implementation::ToolPinPtr FactorPin() const { return factorPin_; }
    Implementation::ToolPinPtr ResultPin() const { return resultPin_; }

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version);

protected:
    ToolResultConstants InternalRun(std::string& message) override;
    void InternalCreateLastRunRecord(const RecordPtr& record, std::uint32_t flags, std::uint32_t second) override;

private:
    ScaleTool();
    explicit ScaleTool(ForLoading);
    friend class cereal::access;
    // Finds the tool's pins in its collections (after construction and after loading).
    void BindPins();

    double factor_ = 1;
    double offset_ = 0;
    double lastResult_ = 0;
    bool hasRun_ = false;
    Implementation::ToolPinPtr valuePin_;
    Implementation::ToolPinPtr factorPin_;
    Implementation::ToolPinPtr resultPin_;

    RTTR_ENABLE(Implementation::ToolBase)
};

class ZORVEX_OPTIRA_CORE_API ImageTool : public Implementation::ToolBase {
public:
    static constexpr std::int64_t SfImageSize = 0x80;
    static constexpr std::int64_t SfGraphicText = 0x100;

    static ImageToolPtr Create();
    ~ImageTool() override;

    std::shared_ptr<ImageTool> shared_from_this();
    std::shared_ptr<const ImageTool> shared_from_this() const;

    std::int32_t Width() const noexcept { return width_; }
    void setWidth(std::int32_t width);
    std::int32_t Height() const noexcept { return height_; }
    void setHeight(std::int32_t height);
    const std::string& PointText() const noexcept { return pointText_; }
    void setPointText(const std::string& text);
    const std::string& LabelText() const noexcept { return labelText_; }
    void setLabelText(const std::string& text);

    // What the last run showed; empty before the first run.
    IImagePtr LastImage() const { return image_; }
    PointGraphicPtr LastPoint() const { return point_; }
    LabelGraphicPtr LastLabel() const { return label_; }

    Implementation::ToolPinPtr InputImagePin() const { return inputImagePin_; }
    Implementation::ToolPinPtr ImagePin() const { return imagePin_; }

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version);

protected:
    ToolResultConstants InternalRun(std::string& message) override;
    void InternalCreateLastRunRecord(const RecordPtr& record, std::uint32_t flags, std::uint32_t second) override;

private:
    ImageTool();
    explicit ImageTool(ForLoading);
    friend class cereal::access;
    void BindPins();

    std::int32_t width_ = 64;
    std::int32_t height_ = 48;
    std::string pointText_ = "Point";
    std::string labelText_ = "#";
    IImagePtr image_;
    PointGraphicPtr point_;
    LabelGraphicPtr label_;
    Implementation::ToolPinPtr inputImagePin_;
    Implementation::ToolPinPtr imagePin_;

    RTTR_ENABLE(Implementation::ToolBase)
};

// Stored: the ToolBase part, Result (32 bits), Message, ThrowOnRun.
template <class Ar>
void ResultTool::serialize(Ar& ar, std::uint32_t version)
{
    if constexpr (std::is_base_of_v<cereal::detail::InputArchiveBase, Ar>) {
        CheckSerializationVersionMismatch(version, 1, "ResultTool::serialize()");
        ar(cereal::base_class<Implementation::ToolBase>(this));
        std::int32_t result = 0;
        ar(result);
        if (result < -1 || result > 2) {
            throw SerializationException("ResultTool::serialize(): result " + std::to_string(result) +
                                         " is not a ToolResultConstants value");
        }
        result_ = static_cast<ToolResultConstants>(result);
        Archive::String(ar, message_);
        ar(throwOnRun_);
    } else {
        ar(cereal::base_class<Implementation::ToolBase>(this));
        ar(static_cast<std::int32_t>(result_));
        Archive::String(ar, message_);
        ar(throwOnRun_);
    }
}

// Stored: the ToolBase part, Factor, Offset.
template <class Ar>
void ScaleTool::serialize(Ar& ar, std::uint32_t version)
{
    if constexpr (std::is_base_of_v<cereal::detail::InputArchiveBase, Ar>) {
        CheckSerializationVersionMismatch(version, 1, "ScaleTool::serialize()");
    }
    ar(cereal::base_class<Implementation::ToolBase>(this));
    ar(factor_, offset_);
    if constexpr (std::is_base_of_v<cereal::detail::InputArchiveBase, Ar>) {
        BindPins();
    }
}

// Stored: the ToolBase part, Width, Height, PointText, LabelText.
template <class Ar>
void ImageTool::serialize(Ar& ar, std::uint32_t version)
{
    if constexpr (std::is_base_of_v<cereal::detail::InputArchiveBase, Ar>) {
        CheckSerializationVersionMismatch(version, 1, "ImageTool::serialize()");
    }
    ar(cereal::base_class<Implementation::ToolBase>(this));
    ar(width_, height_);
    Archive::String(ar, pointText_);
    Archive::String(ar, labelText_);
    if constexpr (std::is_base_of_v<cereal::detail::InputArchiveBase, Ar>) {
        BindPins();
    }
}

} // namespace Zorvex::Optira::Tools

ZORVEX_OPTIRA_SHARED_FROM_THIS_BASE(Zorvex::Optira::Tools::ResultTool)
ZORVEX_OPTIRA_SHARED_FROM_THIS_BASE(Zorvex::Optira::Tools::ScaleTool)
ZORVEX_OPTIRA_SHARED_FROM_THIS_BASE(Zorvex::Optira::Tools::ImageTool)
ZORVEX_OPTIRA_LOADING_CONSTRUCTOR(Zorvex::Optira::Tools::ResultTool)
ZORVEX_OPTIRA_LOADING_CONSTRUCTOR(Zorvex::Optira::Tools::ScaleTool)
ZORVEX_OPTIRA_LOADING_CONSTRUCTOR(Zorvex::Optira::Tools::ImageTool)
