# Turns every file of PAGE_DIR into a byte array of a generated C++ source (OUT), listed by
# file name in NAMESPACE::FUNCTION() declared in HEADER (a path under tools/), as a span of
# page::PageAsset.
foreach(required PAGE_DIR OUT NAMESPACE FUNCTION HEADER)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "embed_page.cmake needs -D${required}=...")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/../embed_bytes.cmake)
file(GLOB files RELATIVE ${PAGE_DIR} ${PAGE_DIR}/*)
list(SORT files)
set(arrays "")
set(entries "")
set(i 0)
foreach(name IN LISTS files)
  qv_bytes_of(${PAGE_DIR}/${name} bytes)
  string(APPEND arrays "constexpr unsigned char asset_${i}[] = {\n${bytes}};\n")
  string(APPEND entries "    {\"${name}\", asset_${i}},\n")
  math(EXPR i "${i} + 1")
endforeach()
set(text "// Generated from a page's files by embed_page.cmake; do not edit.
#include \"${HEADER}\"

namespace ${NAMESPACE} {
namespace {
${arrays}
constexpr page::PageAsset assets[] = {
${entries}};
}  // namespace

std::span<const page::PageAsset> ${FUNCTION}() { return assets; }

}  // namespace ${NAMESPACE}
")
qv_write_if_changed(${OUT} "${text}")
