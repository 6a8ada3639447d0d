/*
 * Implements affine 2D transforms, a tree of named coordinate spaces linked by such transforms,
 * and the image and simple graphics that go with them. Each space holds the transform from its
 * parent, and the tree maps a point between two spaces by climbing to the root through inverses
 * and descending again. Setters of the transform and the graphics compare first and raise a change
 * flag only after the new state is complete. The serialize functions check the version on load,
 * and those of the tree and the image also reject invalid content.
 */
#include <optira/Core/Graphics.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <utility>

#include <optira/Core/Archive.hpp>
#include <optira/Core/Exceptions.hpp>

namespace Zorvex::Optira {

namespace {

// cereal's input archives derive from InputArchiveBase, so the answer is known at compile time and
// `if constexpr` can drop the branch that does not fit the archive.
template <class Ar>
constexpr bool Loading()
{
    return std::is_base_of_v<cereal::detail::InputArchiveBase, Ar>;
}

} // namespace

// Transform2DLinear

Transform2DLinear::Transform2DLinear() = default;

// The values are the two rows of the matrix: x' = a*x + b*y + c and y' = d*x + e*y + f, so c and f
// are the offsets.
Transform2DLinear::Transform2DLinear(double a, double b, double c, double d, double e, double f)
    : a_(a), b_(b), c_(c), d_(d), e_(e), f_(f)
{
}

Transform2DLinear::~Transform2DLinear() = default;

// Translation(5, -2) takes the point (1, 1) to (6, -1).
Transform2DLinearPtr Transform2DLinear::Translation(double dx, double dy)
{
    return std::make_shared<Transform2DLinear>(1, 0, dx, 0, 1, dy);
}

// Scales about the origin. A factor of 0 is accepted here but gives a matrix that has no inverse.
Transform2DLinearPtr Transform2DLinear::Scaling(double sx, double sy)
{
    return std::make_shared<Transform2DLinear>(sx, 0, 0, 0, sy, 0);
}

void Transform2DLinear::SetMatrix(double a, double b, double c, double d, double e, double f)
{
    // NaN is unequal to itself, so a matrix holding one counts as changed each time.
    if (a == a_ && b == b_ && c == c_ && d == d_ && e == e_ && f == f_) {
        return;
    }
    a_ = a;
    b_ = b;
    c_ = c;
    d_ = d;
    e_ = e;
    f_ = f;
    // Raised once, after all six values are set, so a handler does not see a half-changed matrix.
    OnChanged_(SfMatrix);
}

// The result applies `first` and then this transform. With Scaling(2, 2) as this and
// Translation(3, 0) as `first`, c becomes 2*3 = 6 and (1, 1) goes to (8, 2); the other order would
// give (5, 2).
Transform2DLinearPtr Transform2DLinear::Compose(const Transform2DLinear& first) const
{
    return std::make_shared<Transform2DLinear>(a_ * first.a_ + b_ * first.d_, a_ * first.b_ + b_ * first.e_,
                                               a_ * first.c_ + b_ * first.f_ + c_, d_ * first.a_ + e_ * first.d_,
                                               d_ * first.b_ + e_ * first.e_, d_ * first.c_ + e_ * first.f_ + f_);
}

// Inverts the 2x2 part and then sends the negated offset through it. For a = e = 2, c = 6 and the
// rest 0, the determinant is 4, ia is 0.5 and the new c is -3, so x = 8 goes back to 1.
Transform2DLinearPtr Transform2DLinear::Invert() const
{
    const double det = Determinant();
    // Only an exact zero or a value that is not finite is refused. A very small determinant passes
    // and yields very large coefficients.
    if (det == 0 || !std::isfinite(det)) {
        throw InvalidOperationException("The transform cannot be inverted");
    }
    const double ia = e_ / det;
    const double ib = -b_ / det;
    const double id = -d_ / det;
    const double ie = a_ / det;
    return std::make_shared<Transform2DLinear>(ia, ib, -(ia * c_ + ib * f_), id, ie, -(id * c_ + ie * f_));
}

// The coordinates come in by value, so a caller can name the same variables as input and output,
// as CoordinateSpaceTree::MapPoint does.
void Transform2DLinear::MapPoint(double x, double y, double& mappedX, double& mappedY) const
{
    const double nx = a_ * x + b_ * y + c_;
    const double ny = d_ * x + e_ * y + f_;
    mappedX = nx;
    mappedY = ny;
}

// Gives the inverse through the interface, for callers such as the space tree that know only
// ITransform2D.
ITransform2DPtr Transform2DLinear::InvertBase() const { return Invert(); }

template <class Ar>
void Transform2DLinear::serialize(Ar& ar, std::uint32_t version)
{
    if constexpr (Loading<Ar>()) {
        CheckSerializationVersionMismatch(version, 1, "Transform2DLinear::serialize()");
    }
    ar(cereal::base_class<ChangedEventShareableBase>(this));
    // The order of the six values is the archive layout; changing it would make stored transforms
    // load wrongly.
    ar(a_, b_, c_, d_, e_, f_);
}

template void Transform2DLinear::serialize<cereal::PortableBinaryOutputArchive>(cereal::PortableBinaryOutputArchive&,
                                                                                std::uint32_t);
template void Transform2DLinear::serialize<cereal::PortableBinaryInputArchive>(cereal::PortableBinaryInputArchive&,
                                                                               std::uint32_t);

// CoordinateSpaceTree

CoordinateSpaceTree::CoordinateSpaceTree() = default;
CoordinateSpaceTree::~CoordinateSpaceTree() = default;

// Linear search by name. The root is not an entry of spaces_, so it yields null, and callers treat
// it separately. The pointer leads into the vector and is good only until spaces_ changes.
const CoordinateSpaceTree::Space* CoordinateSpaceTree::Find(const std::string& name) const
{
    for (const Space& space : spaces_) {
        if (space.name == name) {
            return &space;
        }
    }
    return nullptr;
}

bool CoordinateSpaceTree::Contains(const std::string& name) const { return name == RootName || Find(name) != nullptr; }

// Walks up the parents from `name`. A space counts as below itself, which AddSpace and RemoveSpace
// both rely on.
bool CoordinateSpaceTree::IsBelow(const std::string& name, const std::string& ancestor) const
{
    std::string current = name;
    // Bounds the walk. A chain through all n spaces needs n + 1 comparisons, the last one for the
    // root, so the limit does not cut off a valid chain.
    for (std::size_t steps = 0; steps <= spaces_.size(); ++steps) {
        if (current == ancestor) {
            return true;
        }
        const Space* space = Find(current);
        if (space == nullptr) {
            return false;
        }
        current = space->parent;
    }
    return false;
}

// Adds a space or, if the name exists, moves it to the new parent with the new transform. The
// parent must exist already, so a tree is built from the root downwards.
void CoordinateSpaceTree::AddSpace(const std::string& parentName, const std::string& name, ITransform2DPtr fromParent)
{
    if (name.empty() || name == RootName) {
        throw ArgumentException("The space name \"" + name + "\" is not valid");
    }
    if (!fromParent) {
        throw ArgumentNullException("Value cannot be null. Parameter name: fromParent");
    }
    if (!Contains(parentName)) {
        throw ArgumentException("There is no space \"" + parentName + "\"");
    }
    // Prevents a cycle. If "B" lies below "A", putting "A" under "B" would cut both off from the
    // root, and the loops in MapPoint would not end. Naming a space as its own parent is caught
    // here too.
    if (IsBelow(parentName, name)) {
        throw ArgumentException("The space \"" + parentName + "\" lies below \"" + name + "\"");
    }
    for (Space& space : spaces_) {
        if (space.name == name) {
            // The entry is changed in place, so its children stay attached and follow it to the
            // new parent.
            space.parent = parentName;
            space.fromParent = std::move(fromParent);
            OnChanged_(SfSpaces);
            return;
        }
    }
    spaces_.push_back(Space{name, parentName, std::move(fromParent)});
    OnChanged_(SfSpaces);
}

// Removes the space with everything below it. The root is not stored, so a request to remove it
// returns false.
bool CoordinateSpaceTree::RemoveSpace(const std::string& name)
{
    if (Find(name) == nullptr) {
        return false;
    }
    // The survivors go into a second vector because IsBelow walks spaces_ for each entry; erasing
    // during the loop would break the chains of spaces not yet examined.
    std::vector<Space> kept;
    for (const Space& space : spaces_) {
        if (!IsBelow(space.name, name)) {
            kept.push_back(space);
        }
    }
    spaces_ = std::move(kept);
    OnChanged_(SfSpaces);
    return true;
}

std::string CoordinateSpaceTree::ParentName(const std::string& name) const
{
    if (name == RootName) {
        // An empty string stands for "no parent" and cannot be mistaken for a space, since
        // AddSpace refuses empty names.
        return std::string();
    }
    const Space* space = Find(name);
    if (space == nullptr) {
        throw ArgumentException("There is no space \"" + name + "\"");
    }
    return space->parent;
}

// The root has no parent and so gives a null transform, while an unknown name throws. For other
// spaces the returned pointer shares the stored transform.
ITransform2DPtr CoordinateSpaceTree::TransformFromParent(const std::string& name) const
{
    if (name == RootName) {
        return ITransform2DPtr();
    }
    const Space* space = Find(name);
    if (space == nullptr) {
        throw ArgumentException("There is no space \"" + name + "\"");
    }
    return space->fromParent;
}

// The root comes first, then the spaces in stored order. A space that was moved keeps its place
// and can therefore appear before its parent.
std::vector<std::string> CoordinateSpaceTree::SpaceNames() const
{
    std::vector<std::string> names{RootName};
    for (const Space& space : spaces_) {
        names.push_back(space.name);
    }
    return names;
}

// Suppose "a" has Scaling(2, 2) and "c" Translation(10, 0), both under the root. The point (4, 0)
// in "a" becomes (2, 0) in the root and (12, 0) in "c". The route goes through the root even if
// one space lies below the other or both are the same, so each transform above `from` must be
// invertible.
void CoordinateSpaceTree::MapPoint(const std::string& from, const std::string& to, double x, double y,
                                   double& mappedX, double& mappedY) const
{
    if (!Contains(from)) {
        throw ArgumentException("There is no space \"" + from + "\"");
    }
    if (!Contains(to)) {
        throw ArgumentException("There is no space \"" + to + "\"");
    }
    // Up from `from` to the root through the inverses, then down to `to`.
    std::vector<const Space*> down;
    // Both names were checked, and each parent is a stored space or the root, so Find does not
    // return null in these loops.
    for (std::string current = to; current != RootName;) {
        const Space* space = Find(current);
        down.push_back(space);
        current = space->parent;
    }
    for (std::string current = from; current != RootName;) {
        const Space* space = Find(current);
        // x and y are local copies that carry the point from step to step. A transform without an
        // inverse throws here, before the outputs are touched.
        space->fromParent->InvertBase()->MapPoint(x, y, x, y);
        current = space->parent;
    }
    // The list was collected from `to` upwards, so it is run backwards to start at the space just
    // under the root.
    for (auto it = down.rbegin(); it != down.rend(); ++it) {
        (*it)->fromParent->MapPoint(x, y, x, y);
    }
    mappedX = x;
    mappedY = y;
}

template <class Ar>
void CoordinateSpaceTree::serialize(Ar& ar, std::uint32_t version)
{
    if constexpr (Loading<Ar>()) {
        CheckSerializationVersionMismatch(version, 1, "CoordinateSpaceTree::serialize()");
        ar(cereal::base_class<ChangedEventShareableBase>(this));
        cereal::size_type count = 0;
        ar(cereal::make_size_tag(count));
        // Every space hangs below the root through spaces stored before it.
        std::vector<Space> spaces;
        // Starting with the root in the set lets first-level spaces pass the parent test and makes
        // a stored space with the root's name a duplicate.
        std::unordered_set<std::string> names{RootName};
        for (cereal::size_type i = 0; i < count; ++i) {
            Space space;
            Archive::LoadString(ar, space.name);
            Archive::LoadString(ar, space.parent);
            // The parent is looked up before the name is inserted, so a space that names itself as
            // parent is refused. Since a parent must have been read already, a cycle cannot get in
            // either.
            if (space.name.empty() || names.count(space.parent) == 0 || !names.insert(space.name).second) {
                throw SerializationException("CoordinateSpaceTree::serialize(): the stored tree is not valid");
            }
            ar(space.fromParent);
            if (!space.fromParent) {
                throw SerializationException("CoordinateSpaceTree::serialize(): a space has no transform");
            }
            spaces.push_back(std::move(space));
        }
        // The old spaces are replaced only once every entry has passed; a rejected archive leaves
        // them as they were.
        spaces_ = std::move(spaces);
    } else {
        ar(cereal::base_class<ChangedEventShareableBase>(this));
        // Parents before children, so that a load can check the tree in one pass.
        std::vector<const Space*> ordered;
        std::unordered_set<std::string> placed{RootName};
        // Each pass places the spaces whose parent is already placed. If "A" was moved under "B"
        // but is stored before it, the first pass places "B" and the second "A".
        while (ordered.size() < spaces_.size()) {
            const std::size_t before = ordered.size();
            for (const Space& space : spaces_) {
                if (placed.count(space.name) == 0 && placed.count(space.parent) != 0) {
                    ordered.push_back(&space);
                    placed.insert(space.name);
                }
            }
            // A pass that places nothing would be followed by identical ones, so the loop stops
            // here with an error.
            if (ordered.size() == before) {
                throw SerializationException("CoordinateSpaceTree::serialize(): the tree is not valid");
            }
        }
        ar(cereal::make_size_tag(static_cast<cereal::size_type>(ordered.size())));
        for (const Space* space : ordered) {
            Archive::String(ar, space->name);
            Archive::String(ar, space->parent);
            ar(space->fromParent);
        }
    }
}

template void CoordinateSpaceTree::serialize<cereal::PortableBinaryOutputArchive>(
    cereal::PortableBinaryOutputArchive&, std::uint32_t);
template void CoordinateSpaceTree::serialize<cereal::PortableBinaryInputArchive>(cereal::PortableBinaryInputArchive&,
                                                                                 std::uint32_t);

// GraphicCollection

GraphicCollection::GraphicCollection() = default;
GraphicCollection::~GraphicCollection() = default;

// Elements are written by the collection base; this class contributes only its own version.
template <class Ar>
void GraphicCollection::serialize(Ar& ar, std::uint32_t version)
{
    if constexpr (Loading<Ar>()) {
        CheckSerializationVersionMismatch(version, 1, "GraphicCollection::serialize()");
    }
    ar(cereal::base_class<Implementation::CollectionBase<IGraphicPtr>>(this));
}

template void GraphicCollection::serialize<cereal::PortableBinaryOutputArchive>(cereal::PortableBinaryOutputArchive&,
                                                                                std::uint32_t);
template void GraphicCollection::serialize<cereal::PortableBinaryInputArchive>(cereal::PortableBinaryInputArchive&,
                                                                               std::uint32_t);

// SimpleImage

SimpleImage::SimpleImage() = default;

// A null tree is replaced by an empty one, so an image built this way has at least the root space.
// A width or height of 0 is allowed.
SimpleImage::SimpleImage(std::int32_t width, std::int32_t height, CoordinateSpaceTreePtr spaces)
    : width_(width), height_(height), spaces_(spaces ? std::move(spaces) : std::make_shared<CoordinateSpaceTree>())
{
    if (width < 0 || height < 0) {
        throw ArgumentOutOfRangeException("An image cannot have a negative size");
    }
}

SimpleImage::~SimpleImage() = default;

// Returns the image's own tree, not a copy, so changes made through the result affect the image.
IObjectPtr SimpleImage::CoordinateSpaceGroup() const { return spaces_; }

template <class Ar>
void SimpleImage::serialize(Ar& ar, std::uint32_t version)
{
    if constexpr (Loading<Ar>()) {
        CheckSerializationVersionMismatch(version, 1, "SimpleImage::serialize()");
    }
    ar(cereal::base_class<ChangedEventShareableBase>(this));
    ar(width_, height_);
    ar(spaces_);
    // These checks restore on load what the constructor ensures: no negative size, and a tree that
    // is not null. They have to follow the reads, so the members are already overwritten when the
    // exception is thrown.
    if constexpr (Loading<Ar>()) {
        if (width_ < 0 || height_ < 0) {
            throw SerializationException("SimpleImage::serialize(): negative size");
        }
        if (!spaces_) {
            spaces_ = std::make_shared<CoordinateSpaceTree>();
        }
    }
}

template void SimpleImage::serialize<cereal::PortableBinaryOutputArchive>(cereal::PortableBinaryOutputArchive&,
                                                                          std::uint32_t);
template void SimpleImage::serialize<cereal::PortableBinaryInputArchive>(cereal::PortableBinaryInputArchive&,
                                                                         std::uint32_t);

// PointGraphic

PointGraphic::PointGraphic() = default;

PointGraphic::PointGraphic(double x, double y, std::string text) : x_(x), y_(y), text_(std::move(text)) {}

PointGraphic::~PointGraphic() = default;

// Sets both coordinates before a single event, so that a move in x and y is not reported as two
// steps.
void PointGraphic::SetPosition(double x, double y)
{
    if (x == x_ && y == y_) {
        return;
    }
    x_ = x;
    y_ = y;
    OnChanged_(SfPosition);
}

void PointGraphic::setGraphicText(const std::string& text)
{
    if (text == text_) {
        return;
    }
    text_ = text;
    OnChanged_(SfText);
}

// The name is stored as given; whether a space of that name exists is not checked here.
void PointGraphic::setSelectedSpaceName(const std::string& name)
{
    if (name == space_) {
        return;
    }
    space_ = name;
    OnChanged_(SfSpace);
}

// Setting the current value again is silent, which keeps a handler that writes the value back from
// causing further events.
void PointGraphic::setInteractive(bool interactive)
{
    if (interactive == interactive_) {
        return;
    }
    interactive_ = interactive;
    OnChanged_(SfInteractive);
}

// One body serves both directions, so reading and writing cannot drift apart in order. A new field
// needs a new version number, since older archives do not hold it.
template <class Ar>
void PointGraphic::serialize(Ar& ar, std::uint32_t version)
{
    if constexpr (Loading<Ar>()) {
        CheckSerializationVersionMismatch(version, 1, "PointGraphic::serialize()");
    }
    ar(cereal::base_class<ChangedEventShareableBase>(this));
    ar(x_, y_);
    Archive::String(ar, text_);
    Archive::String(ar, space_);
    ar(interactive_);
}

template void PointGraphic::serialize<cereal::PortableBinaryOutputArchive>(cereal::PortableBinaryOutputArchive&,
                                                                           std::uint32_t);
template void PointGraphic::serialize<cereal::PortableBinaryInputArchive>(cereal::PortableBinaryInputArchive&,
                                                                          std::uint32_t);

// LabelGraphic

LabelGraphic::LabelGraphic() = default;

LabelGraphic::LabelGraphic(double x, double y, std::string text) : x_(x), y_(y), text_(std::move(text)) {}

LabelGraphic::~LabelGraphic() = default;

// Works like PointGraphic::SetPosition: nothing is raised unless at least one coordinate differs.
void LabelGraphic::SetPosition(double x, double y)
{
    if (x == x_ && y == y_) {
        return;
    }
    x_ = x;
    y_ = y;
    OnChanged_(SfPosition);
}

void LabelGraphic::setGraphicText(const std::string& text)
{
    if (text == text_) {
        return;
    }
    text_ = text;
    OnChanged_(SfText);
}

// As in PointGraphic, the name is not checked against a tree, so it can be set before the space is
// added.
void LabelGraphic::setSelectedSpaceName(const std::string& name)
{
    if (name == space_) {
        return;
    }
    space_ = name;
    OnChanged_(SfSpace);
}

// Unlike PointGraphic, no interactive flag follows the space name, so the two layouts are not
// interchangeable.
template <class Ar>
void LabelGraphic::serialize(Ar& ar, std::uint32_t version)
{
    if constexpr (Loading<Ar>()) {
        CheckSerializationVersionMismatch(version, 1, "LabelGraphic::serialize()");
    }
    ar(cereal::base_class<ChangedEventShareableBase>(this));
    ar(x_, y_);
    Archive::String(ar, text_);
    Archive::String(ar, space_);
}

// As with the other classes here, the output and input instantiations belong together; leaving one
// out shows up as a link error where that direction is used.
template void LabelGraphic::serialize<cereal::PortableBinaryOutputArchive>(cereal::PortableBinaryOutputArchive&,
                                                                           std::uint32_t);
template void LabelGraphic::serialize<cereal::PortableBinaryInputArchive>(cereal::PortableBinaryInputArchive&,
                                                                          std::uint32_t);

} // namespace Zorvex::Optira
