// Reading a whole input into memory: a stream from its position, or a container file by path.
#pragma once

#include <cstdio>

#include "orx/iio.h"
#include "orx/itracer.h"
#include "unsqueeze.h"

namespace crateio {

// `data` receives the stream's bytes from its current position, in one Read of the stream's
// size. eUnspecifiedError for a size of 4 GiB or more or a short read, eOutOfMemory when `data`
// cannot hold them, else the failure or the result of the stream's calls.
orx::result_t ReadWholeIO(orx::IIO* stream, ByteVector& data) noexcept;

// Appends the rest of `file` to `data`, 16 KiB at a time, until a read delivers nothing (the end
// or an error). Throws std::length_error past 4 GiB - 1 bytes, std::bad_alloc without memory.
void ReadWholeFile(std::FILE* file, ByteVector& data);

// sOk when the file at `path` was opened, read and unsqueezed into `content`; sFalse otherwise,
// with the failure to open traced at level 500 and the container's faults by Unsqueeze. Only a
// regular file is opened: a pipe, a device or a folder counts as a file that does not open.
// Throws as ReadWholeFile and Unsqueeze do.
orx::result_t LoadFile(const char* path, ByteVector& content, orx::ITracer* tracer);

}  // namespace crateio
