#include "dat/shared_records.hpp"

#include "dat/graphics.hpp"
#include "record_reader.hpp"

namespace dat {

ReadResult<common::Vector3> read_vector3(RecordCursor& cur) {
  detail::Fields f(cur, "Vector3");
  common::Vector3 v;
  DAT_TRY_SET(v.x, f.f32("x"));
  DAT_TRY_SET(v.y, f.f32("y"));
  DAT_TRY_SET(v.z, f.f32("z"));
  return v;
}

ReadResult<common::Quaternion> read_quaternion(RecordCursor& cur) {
  detail::Fields f(cur, "Quaternion");
  common::Quaternion q;
  DAT_TRY_SET(q.w, f.f32("w"));
  DAT_TRY_SET(q.x, f.f32("x"));
  DAT_TRY_SET(q.y, f.f32("y"));
  DAT_TRY_SET(q.z, f.f32("z"));
  return q;
}

ReadResult<common::Plane> read_plane(RecordCursor& cur) {
  detail::Fields f(cur, "Plane");
  common::Plane p;
  DAT_TRY_SET(p.normal, f("normal", &read_vector3));
  DAT_TRY_SET(p.d, f.f32("d"));
  return p;
}

ReadResult<common::Sphere> read_sphere(RecordCursor& cur) {
  detail::Fields f(cur, "Sphere");
  common::Sphere s;
  DAT_TRY_SET(s.center, f("center", &read_vector3));
  DAT_TRY_SET(s.radius, f.f32("radius"));
  return s;
}

ReadResult<Frame> read_frame(RecordCursor& cur) {
  detail::Fields f(cur, "Frame");
  Frame frame;
  DAT_TRY_SET(frame.origin, f("origin", &read_vector3));
  DAT_TRY_SET(frame.orientation, f("orientation", &read_quaternion));
  return frame;
}

}  // namespace dat
