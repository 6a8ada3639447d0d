/*
 * Provides three small tools on top of ToolBase: one returns a preset outcome, one computes value
 * times factor plus offset, and one passes on or creates an image with two graphics. Each is made
 * by Create, which puts it in a shared pointer before FinalConstruct links its pins. ToolBase::Run
 * calls InternalRun, and the results it leaves in members are what InternalCreateLastRunRecord
 * then turns into records. After loading, BindPins finds the pins again by name, so these names
 * must match those used in the constructors.
 */
#include <optira/Core/Tools.hpp>

#include <optira/Core/Exceptions.hpp>
#include <optira/Core/Record.hpp>

namespace Zorvex::Optira::Tools {

using Implementation::ToolPin;
using Implementation::ToolPinPtr;

namespace {

// A missing collection, an unknown name and a null entry are all reported alike, as damaged saved
// data.
ToolPinPtr RequirePin(const Implementation::ToolPinTrackingCollectionPtr& pins, const std::string& name,
                      const char* tool)
{
    ToolPinPtr pin;
    if (!pins || !pins->TryGetValue(name, pin) || !pin) {
        throw SerializationException(std::string(tool) + "::serialize(): the pin \"" + name + "\" is missing");
    }
    return pin;
}

RecordPtr MakeResultRecord(const std::string& key, const rttr::type& type, bool shared, rttr::variant content)
{
    return Record::Create(key, type, RecordUsageConstants::Result, shared, std::move(content), key);
}

} // namespace

// ResultTool

ResultTool::ResultTool() : ToolBase(PinModeConstants::Value) { setName("ResultTool"); }

ResultTool::ResultTool(ForLoading) : ToolBase(ForLoading{}) {}

ResultTool::~ResultTool() = default;

// The order matters: FinalConstruct throws when no shared pointer holds the tool yet.
ResultToolPtr ResultTool::Create()
{
    ResultToolPtr tool(new ResultTool());
    tool->FinalConstruct();
    return tool;
}

std::shared_ptr<ResultTool> ResultTool::shared_from_this()
{
    return std::dynamic_pointer_cast<ResultTool>(ShareableBase::shared_from_this());
}

std::shared_ptr<const ResultTool> ResultTool::shared_from_this() const
{
    return std::dynamic_pointer_cast<const ResultTool>(ShareableBase::shared_from_this());
}

void ResultTool::setResult(ToolResultConstants result)
{
    if (result == result_) {
        return;
    }
    result_ = result;
    OnChanged_(SfResult);
}

void ResultTool::setMessage(const std::string& message)
{
    if (message == message_) {
        return;
    }
    message_ = message;
    OnChanged_(SfMessage);
}

void ResultTool::setThrowOnRun(bool value)
{
    if (value == throwOnRun_) {
        return;
    }
    throwOnRun_ = value;
    OnChanged_(SfThrowOnRun);
}

// The count goes up before the throw, so failing runs are counted too. When it throws, the text
// reaches the status through the exception; otherwise it goes through `message`.
ToolResultConstants ResultTool::InternalRun(std::string& message)
{
    ++runCount_;
    if (throwOnRun_) {
        throw InvalidOperationException(message_);
    }
    message = message_;
    return result_;
}

// ScaleTool

ScaleTool::ScaleTool() : ToolBase(PinModeConstants::Value)
{
    setName("ScaleTool");
    valuePin_ = AddInput("Value", rttr::type::get<double>(), 0.0);
    // Works on the tool's own "Factor" property instead of holding a number, so the pin and
    // setFactor cannot drift apart. It gets no start value, because no tool can be reached through
    // it before FinalConstruct.
    factorPin_ = AddInput(ToolPin::Create("Factor", rttr::type::get<double>(), PinModeConstants::Property, "Factor"));
    resultPin_ = AddOutput("Result", rttr::type::get<double>(), 0.0);
}

ScaleTool::ScaleTool(ForLoading) : ToolBase(ForLoading{}) {}

ScaleTool::~ScaleTool() = default;

ScaleToolPtr ScaleTool::Create()
{
    ScaleToolPtr tool(new ScaleTool());
    tool->FinalConstruct();
    return tool;
}

std::shared_ptr<ScaleTool> ScaleTool::shared_from_this()
{
    return std::dynamic_pointer_cast<ScaleTool>(ShareableBase::shared_from_this());
}

std::shared_ptr<const ScaleTool> ScaleTool::shared_from_this() const
{
    return std::dynamic_pointer_cast<const ScaleTool>(ShareableBase::shared_from_this());
}

void ScaleTool::setFactor(double factor)
{
    if (factor == factor_) {
        return;
    }
    factor_ = factor;
    OnChanged_(SfFactor);
}

void ScaleTool::setOffset(double offset)
{
    if (offset == offset_) {
        return;
    }
    offset_ = offset;
    OnChanged_(SfOffset);
}

// The loading constructor sets none of these pointers, so this must be done after the pins are
// loaded and before a run.
void ScaleTool::BindPins()
{
    valuePin_ = RequirePin(Inputs(), "Value", "ScaleTool");
    factorPin_ = RequirePin(Inputs(), "Factor", "ScaleTool");
    resultPin_ = RequirePin(Outputs(), "Result", "ScaleTool");
}

// With value 2, factor 3 and offset 1 the result is 7. The factor is taken from the member, not
// through its pin.
ToolResultConstants ScaleTool::InternalRun(std::string& message)
{
    const rttr::variant value = valuePin_->Value();
    // A missing number is reported by return value and message, not by an exception.
    if (!value.is_type<double>()) {
        message = "The input Value holds no number.";
        return ToolResultConstants::Error;
    }
    lastResult_ = value.get_value<double>() * factor_ + offset_;
    hasRun_ = true;
    // The pin raises its change event only when the result differs from the one it holds.
    resultPin_->setValue(lastResult_);
    return ToolResultConstants::Accept;
}

void ScaleTool::InternalCreateLastRunRecord(const RecordPtr& record, std::uint32_t, std::uint32_t)
{
    // Before the first computed result there is nothing to show, and a 0 in the record would look
    // like a real one.
    if (hasRun_) {
        record->SubRecords()->Add(MakeResultRecord("Result", rttr::type::get<double>(), false, lastResult_));
    }
}

// ImageTool

ImageTool::ImageTool() : ToolBase(PinModeConstants::Value)
{
    setName("ImageTool");
    // Neither pin gets a start value, so both begin without an image.
    inputImagePin_ = AddInput("InputImage", rttr::type::get<IImagePtr>());
    imagePin_ = AddOutput("Image", rttr::type::get<IImagePtr>());
}

ImageTool::ImageTool(ForLoading) : ToolBase(ForLoading{}) {}

ImageTool::~ImageTool() = default;

ImageToolPtr ImageTool::Create()
{
    ImageToolPtr tool(new ImageTool());
    tool->FinalConstruct();
    return tool;
}

std::shared_ptr<ImageTool> ImageTool::shared_from_this()
{
    return std::dynamic_pointer_cast<ImageTool>(ShareableBase::shared_from_this());
}

std::shared_ptr<const ImageTool> ImageTool::shared_from_this() const
{
    return std::dynamic_pointer_cast<const ImageTool>(ShareableBase::shared_from_this());
}

// Width and height share one flag, so a listener has to read both. The range is not checked here
// but in InternalRun, and only when an image has to be created.
void ImageTool::setWidth(std::int32_t width)
{
    if (width == width_) {
        return;
    }
    width_ = width;
    OnChanged_(SfImageSize);
}

void ImageTool::setHeight(std::int32_t height)
{
    if (height == height_) {
        return;
    }
    height_ = height;
    OnChanged_(SfImageSize);
}

// Takes effect at the next run, which creates the graphic with this text; setLabelText raises the
// same flag.
void ImageTool::setPointText(const std::string& text)
{
    if (text == pointText_) {
        return;
    }
    pointText_ = text;
    OnChanged_(SfGraphicText);
}

void ImageTool::setLabelText(const std::string& text)
{
    if (text == labelText_) {
        return;
    }
    labelText_ = text;
    OnChanged_(SfGraphicText);
}

void ImageTool::BindPins()
{
    inputImagePin_ = RequirePin(Inputs(), "InputImage", "ImageTool");
    imagePin_ = RequirePin(Outputs(), "Image", "ImageTool");
}

ToolResultConstants ImageTool::InternalRun(std::string&)
{
    const rttr::variant input = inputImagePin_->Value();
    // An unset pin holds no image pointer, so it is treated like a null one and a new image is
    // made.
    IImagePtr image = input.is_type<IImagePtr>() ? input.get_value<IImagePtr>() : IImagePtr();
    if (!image) {
        if (width_ <= 0 || height_ <= 0) {
            throw InvalidOperationException("ImageTool: the image size " + std::to_string(width_) + " x " +
                                            std::to_string(height_) + " is not valid");
        }
        image = std::make_shared<SimpleImage>(width_, height_);
    }
    image_ = image;
    // Puts the point at the centre; dividing by 2.0 keeps halves, so a width of 5 gives 2.5. Both
    // graphics are new objects each run, so those of an earlier run are not altered.
    point_ = std::make_shared<PointGraphic>(image->Width() / 2.0, image->Height() / 2.0, pointText_);
    label_ = std::make_shared<LabelGraphic>(0.0, 0.0, labelText_);
    imagePin_->setValue(image_);
    return ToolResultConstants::Accept;
}

// Adds nothing until a run has produced an image.
void ImageTool::InternalCreateLastRunRecord(const RecordPtr& record, std::uint32_t, std::uint32_t)
{
    if (!image_) {
        return;
    }
    const RecordPtr imageRecord = MakeResultRecord("Image", rttr::type::get<IImagePtr>(), true, image_);
    // The graphics go below the image record, not beside it. The casts make the content's type
    // agree with the IGraphicPtr type declared for the record.
    imageRecord->SubRecords()->Add(MakeResultRecord("Point", rttr::type::get<IGraphicPtr>(), true, IGraphicPtr(point_)));
    imageRecord->SubRecords()->Add(MakeResultRecord("Label", rttr::type::get<IGraphicPtr>(), true, IGraphicPtr(label_)));
    record->SubRecords()->Add(imageRecord);
}

} // namespace Zorvex::Optira::Tools
