/*
 * Readers for the small geometric records that other records share, each built from read_fields.
 * The fields are read in the order listed, and a failing field is framed with its own name and the
 * record's name.
 */
#include "dat/shared_records.hpp"

#include "dat/graphics.hpp"
#include "dat/src/record_reader.hpp"

namespace dat {

using detail::field;

[[nodiscard]] ReadResult<common::Vector3> read_vector3(RecordCursor& cur) {
  using V = common::Vector3;
  return detail::read_fields<V>(cur, "Vector3", field(&V::x, "x"), field(&V::y, "y"),
                                field(&V::z, "z"));
}

[[nodiscard]] ReadResult<common::Quaternion> read_quaternion(RecordCursor& cur) {
  using Q = common::Quaternion;
  // w is read first, ahead of x, y and z.
  return detail::read_fields<Q>(cur, "Quaternion", field(&Q::w, "w"), field(&Q::x, "x"),
                                field(&Q::y, "y"), field(&Q::z, "z"));
}

[[nodiscard]] ReadResult<common::Plane> read_plane(RecordCursor& cur) {
  using P = common::Plane;
  // The normal is a nested Vector3, so a failure in the normal's y carries two frames: field 'y'
  // in Vector3, inside field 'normal' in Plane.
  return detail::read_fields<P>(cur, "Plane", field(&P::normal, "normal", &read_vector3),
                                field(&P::d, "d"));
}

[[nodiscard]] ReadResult<common::Sphere> read_sphere(RecordCursor& cur) {
  using S = common::Sphere;
  return detail::read_fields<S>(cur, "Sphere", field(&S::center, "center", &read_vector3),
                                field(&S::radius, "radius"));
}

[[nodiscard]] ReadResult<Frame> read_frame(RecordCursor& cur) {
  return detail::read_fields<Frame>(cur, "Frame", field(&Frame::origin, "origin", &read_vector3),
                                    field(&Frame::orientation, "orientation", &read_quaternion));
}

}  // namespace dat
