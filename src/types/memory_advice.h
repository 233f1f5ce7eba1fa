// Advice to the operating system about large buffers about to be written.
#pragma once

#include <cstddef>

namespace vorpane {

// Asks for large pages behind the whole 2 MiB pages inside [data, data + bytes), for a buffer that is
// about to be written from end to end (an inflated part, the cells read from it). Memory that a
// process touches for the first time costs a fault per page; a buffer of tens of megabytes, the
// first time a process reads a large workbook, then costs several times the reading itself, and
// large pages cut the faults 512-fold. Only advice: nothing changes where the system declines it,
// and buffers of less than two large pages are left alone.
void advise_large_pages(void* data, size_t bytes) noexcept;

}  // namespace vorpane
