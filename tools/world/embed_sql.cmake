# Turns an SQL file (IN) into a generated C++ source (OUT) that defines the text, byte for
# byte, as `const char* const NAME` in namespace world (declared in world_database.hpp).
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
set(text "// Generated from ${NAME_FILE} by embed_sql.cmake; do not edit.
namespace world {
namespace {
constexpr unsigned char bytes[] = {
${bytes}0x00};
}  // namespace

extern const char* const ${NAME} = reinterpret_cast<const char*>(bytes);

}  // namespace world
")
# Rewrites only on change, so that a build without schema edits compiles nothing again.
if(EXISTS ${OUT})
  file(READ ${OUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUT} "${text}")
