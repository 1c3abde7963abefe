/*
 * Reads BSP trees from a RecordCursor by recursive descent. Each node starts with a u32 code that
 * selects a leaf, a portal or an internal node, and the tree kind (Drawing, Physics or Cell)
 * decides which extra fields follow. Children are read depth first, positive before negative, and
 * are owned through unique_ptr. Depth counts from 1 and is checked before any byte of a node is
 * read; any failing read ends the whole tree with its error.
 */
#include "dat/physics.hpp"

#include <bit>

#include "dat/shared_records.hpp"
#include "dat/src/record_reader.hpp"

namespace dat {

// read_internal stores the byte-swapped code, so swapping again gives back the u32 exactly as the
// cursor read it.
std::uint32_t InternalNode::code() const { return std::byteswap(tag); }

// The two fields are read in this order; a failure comes back framed with the field's name and
// "PortalPoly".
[[nodiscard]] ReadResult<PortalPoly> PortalPoly::read(RecordCursor& cur) {
  return detail::read_fields<PortalPoly>(cur, "PortalPoly",
                                         detail::field(&PortalPoly::portal_index, "portal_index"),
                                         detail::field(&PortalPoly::poly_id, "poly_id"));
}

namespace {

// Recursion is bounded by kMaxBspDepth, so hostile data cannot exhaust the stack.
[[nodiscard]] ReadResult<BspNode> read_node(RecordCursor& cur, BspTreeKind kind, std::uint32_t level);

[[nodiscard]] ReadResult<std::unique_ptr<BspNode>> read_child(RecordCursor& cur, BspTreeKind kind,
                                                std::uint32_t level) {
  DAT_TRY(node, read_node(cur, kind, level));
  return std::make_unique<BspNode>(std::move(node));
}

// Unlike an internal node, a portal always reads both children, right after its plane; only
// Drawing trees add a sphere and the two lists.
[[nodiscard]] ReadResult<BspPortal> read_portal_body(RecordCursor& cur, BspTreeKind kind, std::uint32_t level) {
  BspPortal p;
  DAT_TRY_SET(p.plane, read_plane(cur));
  DAT_TRY_SET(p.positive, read_child(cur, kind, level + 1));
  DAT_TRY_SET(p.negative, read_child(cur, kind, level + 1));
  if (kind == BspTreeKind::Drawing) {
    DAT_TRY_SET(p.sphere, read_sphere(cur));
    // Both counts come before both lists.
    DAT_TRY(num_polygons, cur.read_u32());
    DAT_TRY(num_portals, cur.read_u32());
    DAT_TRY_SET(p.polygon_ids, detail::read_u16_list(cur, num_polygons));
    DAT_TRY_SET(p.portals, detail::read_list<PortalPoly>(cur, num_portals, &PortalPoly::read));
  }
  return p;
}

// Drawing and Cell leaves hold only their index; Physics leaves add the solid value, a sphere and
// a polygon list. The list reserves nothing, so a corrupt count fails at end of data instead of
// allocating.
[[nodiscard]] ReadResult<BspLeaf> read_leaf(RecordCursor& cur, BspTreeKind kind) {
  BspLeaf leaf;
  DAT_TRY_SET(leaf.leaf_index, cur.read_u32());
  if (kind == BspTreeKind::Physics) {
    DAT_TRY_SET(leaf.solid, cur.read_u32());
    DAT_TRY_SET(leaf.sphere, read_sphere(cur));
    DAT_TRY(num_polygons, cur.read_u32());
    DAT_TRY_SET(leaf.polygon_ids, detail::read_u16_list(cur, num_polygons));
  }
  return leaf;
}

struct ChildSet {
  bool positive;
  bool negative;
};

// Any code not listed yields no children, so such a node is read as an internal node with only its
// plane and the kind's extra fields.
ChildSet children_of(std::uint32_t code) {
  switch (code) {
    case bsp_code::BPnn:
    case bsp_code::BPIn:
      return {true, false};
    case bsp_code::BpIN:
    case bsp_code::BpnN:
      return {false, true};
    case bsp_code::BPIN:
    case bsp_code::BPnN:
      return {true, true};
    default:
      return {false, false};
  }
}

[[nodiscard]] ReadResult<InternalNode> read_internal(RecordCursor& cur, BspTreeKind kind, std::uint32_t code,
                                       std::uint32_t level) {
  InternalNode n;
  n.tag = std::byteswap(code);
  DAT_TRY_SET(n.plane, read_plane(cur));
  const ChildSet children = children_of(code);
  if (children.positive) DAT_TRY_SET(n.positive, read_child(cur, kind, level + 1));
  if (children.negative) DAT_TRY_SET(n.negative, read_child(cur, kind, level + 1));
  // Cell trees carry no sphere on internal nodes; Drawing trees also carry a polygon list.
  if (kind != BspTreeKind::Cell) DAT_TRY_SET(n.sphere, read_sphere(cur));
  if (kind == BspTreeKind::Drawing) {
    DAT_TRY(num_polygons, cur.read_u32());
    DAT_TRY_SET(n.polygon_ids, detail::read_u16_list(cur, num_polygons));
  }
  return n;
}

[[nodiscard]] ReadResult<BspNode> read_node(RecordCursor& cur, BspTreeKind kind, std::uint32_t level) {
  // With the root at level 1, a tree kMaxBspDepth levels deep is accepted, and a node one level
  // below fails here before its code is read.
  if (level > kMaxBspDepth) {
    return std::unexpected(
        ReadError::invalid_data("BSP tree deeper than 256 levels", cur.position()));
  }
  DAT_TRY(code, cur.read_u32());
  switch (code) {
    case bsp_code::LEAF: {
      DAT_TRY(leaf, read_leaf(cur, kind));
      return BspNode{std::move(leaf)};
    }
    case bsp_code::PORT: {
      DAT_TRY(portal, read_portal_body(cur, kind, level));
      return BspNode{std::move(portal)};
    }
    default: {
      DAT_TRY(internal, read_internal(cur, kind, code, level));
      return BspNode{std::move(internal)};
    }
  }
}

}  // namespace

[[nodiscard]] ReadResult<BspPortal> BspPortal::read(RecordCursor& cur, BspTreeKind kind) {
  return read_portal_body(cur, kind, 1);
}

[[nodiscard]] ReadResult<BspNode> BspNode::read(RecordCursor& cur, BspTreeKind kind) {
  return read_node(cur, kind, 1);
}

}  // namespace dat
