#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <rttr/type>

#include <optira/Core/CollectionBase.hpp>
#include <optira/Core/Enums.hpp>
#include <optira/Core/Fwd.hpp>
#include <optira/Core/ShareableBase.hpp>

namespace Zorvex::Optira {

class ITransform2D;
class IShape;
class IRegion;
class IGraphicInteractive;
class IDiamondGraphicShape;
class IRecordConstructor;
class SimpleImage;
class PointGraphic;
class LabelGraphic;

using ITransform2DPtr = std::shared_ptr<ITransform2D>;
using Transform2DLinearPtr = std::shared_ptr<Transform2DLinear>;
using IShapePtr = std::shared_ptr<IShape>;
using IRegionPtr = std::shared_ptr<IRegion>;
using IGraphicInteractivePtr = std::shared_ptr<IGraphicInteractive>;
using IDiamondGraphicShapePtr = std::shared_ptr<IDiamondGraphicShape>;
using IRecordConstructorPtr = std::shared_ptr<IRecordConstructor>;
using SimpleImagePtr = std::shared_ptr<SimpleImage>;
using PointGraphicPtr = std::shared_ptr<PointGraphic>;
using LabelGraphicPtr = std::shared_ptr<LabelGraphic>;

// The common base of graphics and shapes: an object may be both, and then
// has one change event.
class ZORVEX_OPTIRA_CORE_API IDiamondGraphicShape : public virtual IChangedEvent {
public:
    RTTR_ENABLE(IChangedEvent)
};

// Something drawn over an image.
class ZORVEX_OPTIRA_CORE_API IGraphic : public virtual IDiamondGraphicShape {
public:
    // The graphic's text. "." and "#" mark a graphic that is not shared
    // among the records of images that belong together.
    virtual std::string GraphicText() const = 0;
    // The coordinate space the graphic is given in ("." is the root).
    virtual std::string SelectedSpaceName() const = 0;
    virtual void setSelectedSpaceName(const std::string& name) = 0;

    RTTR_ENABLE(IDiamondGraphicShape)
};

// An image. Images that return the same group object share their
// coordinate spaces.
class ZORVEX_OPTIRA_CORE_API IImage : public virtual IChangedEvent {
public:
    virtual std::int32_t Width() const = 0;
    // The object that groups images; the same object on every call.
    virtual IObjectPtr CoordinateSpaceGroup() const = 0;
    virtual std::int32_t Height() const = 0;
    // The image's coordinate spaces.
    virtual CoordinateSpaceTreePtr GetCoordinateSpaceTree() const = 0;

    RTTR_ENABLE(IChangedEvent)
};

// A geometric shape.
class ZORVEX_OPTIRA_CORE_API IShape : public virtual IDiamondGraphicShape {
public:
    virtual double Area() const = 0;
    // Axis-aligned bounds: left, top, width, height.
    virtual void GetBounds(double& x, double& y, double& width, double& height) const = 0;

    RTTR_ENABLE(IDiamondGraphicShape)
};

// A shape that encloses an area.
class ZORVEX_OPTIRA_CORE_API IRegion : public virtual IShape {
public:
    virtual bool ContainsPoint(double x, double y) const = 0;

    RTTR_ENABLE(IShape)
};

// A graphic a user can select and drag.
class ZORVEX_OPTIRA_CORE_API IGraphicInteractive : public virtual IGraphic {
public:
    virtual bool Interactive() const = 0;
    virtual void setInteractive(bool interactive) = 0;

    RTTR_ENABLE(IGraphic)
};

// Maps points from one coordinate space into another.
class ZORVEX_OPTIRA_CORE_API ITransform2D : public virtual IChangedEvent {
public:
    virtual void MapPoint(double x, double y, double& mappedX, double& mappedY) const = 0;
    // The inverse mapping; throws InvalidOperationException when there is none.
    virtual ITransform2DPtr InvertBase() const = 0;
    virtual bool Linear() const = 0;

    RTTR_ENABLE(IChangedEvent)
};

// An object that can describe itself as a record.
class ZORVEX_OPTIRA_CORE_API IRecordConstructor : public virtual IObject {
public:
    virtual RecordPtr CreateRecord(const std::string& recordKey, RecordUsageConstants usage,
                                   std::uint32_t flags) const = 0;

    RTTR_ENABLE(IObject)
};

// An affine transform: x' = a*x + b*y + c, y' = d*x + e*y + f.
class ZORVEX_OPTIRA_CORE_API Transform2DLinear : public ChangedEventShareableBase, public virtual ITransform2D {
public:
    static constexpr std::int64_t SfMatrix = 0x1;

    // The identity.
    Transform2DLinear();
    Transform2DLinear(double a, double b, double c, double d, double e, double f);
    ~Transform2DLinear() override;

    static Transform2DLinearPtr Translation(double dx, double dy);
    static Transform2DLinearPtr Scaling(double sx, double sy);

    double A() const noexcept { return a_; }
    double B() const noexcept { return b_; }
    double C() const noexcept { return c_; }
    double D() const noexcept { return d_; }
    double E() const noexcept { return e_; }
    double F() const noexcept { return f_; }
    void SetMatrix(double a, double b, double c, double d, double e, double f);

    double Determinant() const noexcept { return a_ * e_ - b_ * d_; }
    // This transform applied after `first`.
    Transform2DLinearPtr Compose(const Transform2DLinear& first) const;
    // Throws InvalidOperationException when the matrix is singular.
    Transform2DLinearPtr Invert() const;

    // ITransform2D
    void MapPoint(double x, double y, double& mappedX, double& mappedY) const override;
    ITransform2DPtr InvertBase() const override;
    bool Linear() const override { return true; }

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version);

private:
    double a_ = 1, b_ = 0, c_ = 0, d_ = 0, e_ = 1, f_ = 0;

    RTTR_ENABLE(ChangedEventShareableBase, ITransform2D)
};

// A tree of named coordinate spaces. The root is ".". Every other space has
// a parent and the transform that maps its parent's coordinates into it.
class ZORVEX_OPTIRA_CORE_API CoordinateSpaceTree : public ChangedEventShareableBase, public virtual IChangedEvent {
public:
    static constexpr std::int64_t SfSpaces = 0x1;
    static constexpr const char* RootName = ".";

    CoordinateSpaceTree();
    ~CoordinateSpaceTree() override;

    // Adds or replaces the space `name` under `parentName`. Throws
    // ArgumentException for an empty or root name, an unknown parent, or a
    // parent that lies below `name`; ArgumentNullException for no transform.
    void AddSpace(const std::string& parentName, const std::string& name, ITransform2DPtr fromParent);
    // Removes a space and everything below it; false when there is none.
    bool RemoveSpace(const std::string& name);
    bool Contains(const std::string& name) const;
    // The parent's name; empty for the root. Throws ArgumentException for an unknown space.
    std::string ParentName(const std::string& name) const;
    // The transform from the parent; empty for the root.
    ITransform2DPtr TransformFromParent(const std::string& name) const;
    // The spaces, root first, then in the order added.
    std::vector<std::string> SpaceNames() const;
    int SpaceCount() const { return static_cast<int>(spaces_.size()) + 1; }

    // Maps a point given in space `from` into space `to`.
    void MapPoint(const std::string& from, const std::string& to, double x, double y, double& mappedX,
                  double& mappedY) const;

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version);

private:
    struct Space {
        std::string name;
        std::string parent;
        ITransform2DPtr fromParent;
    };
    const Space* Find(const std::string& name) const;
    bool IsBelow(const std::string& name, const std::string& ancestor) const;

    std::vector<Space> spaces_;

    RTTR_ENABLE(ChangedEventShareableBase, IChangedEvent)
};

// An ordered, observable list of graphics.
class ZORVEX_OPTIRA_CORE_API GraphicCollection : public Implementation::CollectionBase<IGraphicPtr> {
public:
    GraphicCollection();
    ~GraphicCollection() override;

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version);

    RTTR_ENABLE(Implementation::CollectionBase<IGraphicPtr>)
};

// A plain image: a size and the coordinate-space tree that groups it with
// other images (its group object).
class ZORVEX_OPTIRA_CORE_API SimpleImage : public ChangedEventShareableBase, public virtual IImage {
public:
    // A new tree when `spaces` is empty.
    SimpleImage(std::int32_t width, std::int32_t height, CoordinateSpaceTreePtr spaces = CoordinateSpaceTreePtr());
    ~SimpleImage() override;

    std::int32_t Width() const override { return width_; }
    IObjectPtr CoordinateSpaceGroup() const override;
    std::int32_t Height() const override { return height_; }
    CoordinateSpaceTreePtr GetCoordinateSpaceTree() const override { return spaces_; }

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version);

private:
    SimpleImage(); // for loading
    friend class cereal::access;

    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    CoordinateSpaceTreePtr spaces_;

    RTTR_ENABLE(ChangedEventShareableBase, IImage)
};

// A marked point.
class ZORVEX_OPTIRA_CORE_API PointGraphic : public ChangedEventShareableBase, public virtual IGraphicInteractive {
public:
    static constexpr std::int64_t SfPosition = 0x1;
    static constexpr std::int64_t SfText = 0x2;
    static constexpr std::int64_t SfSpace = 0x4;
    static constexpr std::int64_t SfInteractive = 0x8;

    PointGraphic();
    PointGraphic(double x, double y, std::string text = std::string());
    ~PointGraphic() override;

    double X() const noexcept { return x_; }
    double Y() const noexcept { return y_; }
    void SetPosition(double x, double y);
    void setGraphicText(const std::string& text);

    std::string GraphicText() const override { return text_; }
    std::string SelectedSpaceName() const override { return space_; }
    void setSelectedSpaceName(const std::string& name) override;
    bool Interactive() const override { return interactive_; }
    void setInteractive(bool interactive) override;

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version);

private:
    double x_ = 0;
    double y_ = 0;
    std::string text_;
    std::string space_ = ".";
    bool interactive_ = false;

    RTTR_ENABLE(ChangedEventShareableBase, IGraphicInteractive)
};

// A text placed at a point; its graphic text is the label.
class ZORVEX_OPTIRA_CORE_API LabelGraphic : public ChangedEventShareableBase, public virtual IGraphic {
public:
    static constexpr std::int64_t SfPosition = 0x1;
    static constexpr std::int64_t SfText = 0x2;
    static constexpr std::int64_t SfSpace = 0x4;

    LabelGraphic();
    LabelGraphic(double x, double y, std::string text);
    ~LabelGraphic() override;

    double X() const noexcept { return x_; }
    double Y() const noexcept { return y_; }
    void SetPosition(double x, double y);
    void setGraphicText(const std::string& text);

    std::string GraphicText() const override { return text_; }
    std::string SelectedSpaceName() const override { return space_; }
    void setSelectedSpaceName(const std::string& name) override;

    template <class Ar>
    void serialize(Ar& ar, std::uint32_t version);

private:
    double x_ = 0;
    double y_ = 0;
    std::string text_;
    std::string space_ = ".";

    RTTR_ENABLE(ChangedEventShareableBase, IGraphic)
};

} // namespace Zorvex::Optira
