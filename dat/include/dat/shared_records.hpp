#pragma once
// Readers of the small geometric records that every format embeds, field by field.

#include "common/math.hpp"
#include "dat/cursor.hpp"

namespace dat {

[[nodiscard]] ReadResult<common::Vector3> read_vector3(RecordCursor& cur);
[[nodiscard]] ReadResult<common::Quaternion> read_quaternion(RecordCursor& cur);
[[nodiscard]] ReadResult<common::Plane> read_plane(RecordCursor& cur);
[[nodiscard]] ReadResult<common::Sphere> read_sphere(RecordCursor& cur);

}  // namespace dat
