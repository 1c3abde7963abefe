# Turns an SQL file (IN) into a generated C++ source (OUT) that defines the text, byte for
# byte, as `const char* const NAME` in namespace world (declared in world_database.hpp).
include(${CMAKE_CURRENT_LIST_DIR}/../embed_bytes.cmake)
qv_bytes_of(${IN} bytes)
set(text "// Generated from ${NAME_FILE} by embed_sql.cmake; do not edit.
namespace world {
namespace {
constexpr unsigned char bytes[] = {
${bytes}0x00};
}  // namespace

extern const char* const ${NAME} = reinterpret_cast<const char*>(bytes);

}  // namespace world
")
qv_write_if_changed(${OUT} "${text}")
