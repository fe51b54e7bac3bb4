// The GUI thread's heap for the start-up.
#pragma once

#include <cstddef>

// Creating the frame's windows allocates tens of megabytes in small pieces; on a
// virtual machine the first touch of each 4 KiB page is a costly trap. Grows the
// main heap by `bytes` at once and asks the kernel for transparent huge pages on
// it, so those pieces fault in 2 MiB at a time where huge pages are available.
// Elsewhere it only grows the heap. True when the kernel took the advice.
bool ReserveStartupHeap(std::size_t bytes);
