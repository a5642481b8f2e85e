// Where a cairo surface made for a stream writes: a descriptor, and the
// system's error of its first failed write (cairo itself tells only that a
// write failed, not why).
#pragma once

#include <cairo.h>

#include "platform/file_util.h"

namespace kv {

struct TCairoFileSink {
  int fd = -1;
  int error = 0;  // errno of the first failed write, 0 while all went well

  // The write function the surface is made with, the sink its closure.
  static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length) {
    auto* sink = static_cast<TCairoFileSink*>(closure);
    if (sink->error == 0) sink->error = WriteAll(sink->fd, data, length);
    return sink->error == 0 ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
  }
};

}  // namespace kv
