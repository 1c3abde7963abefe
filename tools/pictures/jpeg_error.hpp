#pragma once
// libjpeg reports a fatal error by calling error_exit, which must not return: this one keeps
// the message and jumps back to the setjmp of whoever encodes or decodes.

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

namespace pictures {

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Sets `error` up as `info`'s error manager; the caller then calls setjmp(error.jump).
inline jpeg_error_mgr* use_jpeg_error(JpegError& error) {
  jpeg_error_mgr* manager = jpeg_std_error(&error.manager);
  manager->error_exit = [](j_common_ptr info) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, e->message);
    std::longjmp(e->jump, 1);
  };
  return manager;
}

}  // namespace pictures
