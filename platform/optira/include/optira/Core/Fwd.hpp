/*
 * Declares core classes by name and gives many of them a shared-pointer alias, so headers can hold
 * and pass these pointers without including the definitions. The types stay incomplete here: code
 * that dereferences a pointer, creates an object or converts to a base pointer must include the
 * defining header.
 */
#pragma once

#include <memory>

// Forward declarations and shared-pointer aliases of the core types.
namespace Zorvex::Optira {

class ITrackingCollectionTrackedItem;
class ITool;
class ILinkManager;
class IRunStatus;
class Record;
class RecordCollection;
// The alias of this class is the item type of DataBindingCollection, which compares bindings by
// address.
class DataBinding;
class DataBindingCollection;
class IGraphic;
class IImage;
class GraphicCollection;
class ToolCollection;
class ToolTrackingCollection;
class StringCollection;
class VariantCollection;
class CoordinateSpaceTree;
// This class and ITransform2D get no pointer alias here; Graphics.hpp defines Transform2DLinearPtr
// and ITransform2DPtr.
class Transform2DLinear;
class ITransform2D;

using ITrackingCollectionTrackedItemPtr = std::shared_ptr<ITrackingCollectionTrackedItem>;
using IToolPtr = std::shared_ptr<ITool>;
using ILinkManagerPtr = std::shared_ptr<ILinkManager>;
using IRunStatusPtr = std::shared_ptr<IRunStatus>;
using RecordPtr = std::shared_ptr<Record>;
using RecordCollectionPtr = std::shared_ptr<RecordCollection>;
using DataBindingPtr = std::shared_ptr<DataBinding>;
using DataBindingCollectionPtr = std::shared_ptr<DataBindingCollection>;
using IGraphicPtr = std::shared_ptr<IGraphic>;
using IImagePtr = std::shared_ptr<IImage>;
using GraphicCollectionPtr = std::shared_ptr<GraphicCollection>;
using ToolCollectionPtr = std::shared_ptr<ToolCollection>;
using ToolTrackingCollectionPtr = std::shared_ptr<ToolTrackingCollection>;
using StringCollectionPtr = std::shared_ptr<StringCollection>;
using VariantCollectionPtr = std::shared_ptr<VariantCollection>;
using CoordinateSpaceTreePtr = std::shared_ptr<CoordinateSpaceTree>;

namespace Implementation {
// A declaration must sit in the same namespace as its definition, otherwise it names a different
// class that stays incomplete.
class TrackedItemBase;
class ToolBase;
class ToolPin;
class ToolPinCollection;
class ToolPinTrackingCollection;
class RunStatus;

using ToolBasePtr = std::shared_ptr<ToolBase>;
using ToolPinPtr = std::shared_ptr<ToolPin>;
using ToolPinCollectionPtr = std::shared_ptr<ToolPinCollection>;
using ToolPinTrackingCollectionPtr = std::shared_ptr<ToolPinTrackingCollection>;
using RunStatusPtr = std::shared_ptr<RunStatus>;
} // namespace Implementation

namespace Tools {
class ResultTool;
class ScaleTool;
class ImageTool;

using ResultToolPtr = std::shared_ptr<ResultTool>;
using ScaleToolPtr = std::shared_ptr<ScaleTool>;
using ImageToolPtr = std::shared_ptr<ImageTool>;
} // namespace Tools

} // namespace Zorvex::Optira
