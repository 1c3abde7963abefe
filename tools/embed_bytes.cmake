# What the build-time embedding scripts (page/embed_page.cmake, world/embed_sql.cmake) share:
# a file's bytes as C++ array elements, and a generated source rewritten only when its text
# changes, so that a build without edits to the embedded files compiles nothing again.

# Sets OUT_VAR to the bytes of FILE as "0x..," elements, 24 to a line.
function(qv_bytes_of FILE OUT_VAR)
  file(READ ${FILE} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  set(${OUT_VAR} "${bytes}" PARENT_SCOPE)
endfunction()

function(qv_write_if_changed OUT TEXT)
  if(EXISTS ${OUT})
    file(READ ${OUT} old)
    if(old STREQUAL TEXT)
      return()
    endif()
  endif()
  file(WRITE ${OUT} "${TEXT}")
endfunction()
