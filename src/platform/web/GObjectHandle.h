#pragma once

#include <memory>

namespace vz::web {

// Drops one reference of a GObject.
struct GObjectUnref {
    void operator()(void* object) const noexcept;
};

// Owns one reference of a GObject; the type may stay incomplete where the handle is declared.
template <typename T> using GObjectHandle = std::unique_ptr<T, GObjectUnref>;

} // namespace vz::web
