#pragma once

// Internal helpers of the data bindings and property watchers: how a subject
// held in a variant is reached, stored and read back.

#include <memory>
#include <string>

#include <cereal/archives/portable_binary.hpp>
#include <rttr/type>
#include <rttr/instance.h>
#include <rttr/variant.h>

#include <optira/Core/Fwd.hpp>
#include <optira/Core/ShareableBase.hpp>

namespace Zorvex::Optira::BindingDetail {

// The object a subject variant holds, reached through shared pointers;
// invalid when the variant holds no object.
rttr::instance ObjectInstance(const rttr::variant& subject);
// The object behind an instance of a shared pointer (up to a few levels).
rttr::instance Unwrap(const rttr::instance& instance, int depth = 0);

// The tool or the pin collection a subject holds (at most one is set).
struct Subject {
    IToolPtr tool;
    Implementation::ToolPinTrackingCollectionPtr pins;
};
Subject ResolveSubject(const rttr::variant& subject);

// Stored form: a kind byte, then the pointer as a polymorphic shared pointer
// of its declared type, so that the object keeps its identity within the archive.
void SaveSubject(cereal::PortableBinaryOutputArchive& ar, const rttr::variant& subject);
void LoadSubject(cereal::PortableBinaryInputArchive& ar, rttr::variant& subject);

// A message naming a subject kind and path, for errors.
std::string Describe(const rttr::variant& subject, const std::string& path);

} // namespace Zorvex::Optira::BindingDetail
