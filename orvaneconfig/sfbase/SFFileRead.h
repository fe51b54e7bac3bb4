// Reading a whole file that comes from the user, within a size bound.
#pragma once

#include <cstddef>
#include <string>

enum class SFReadResult {
    Read, // the file's bytes are in the output
    Missing, // nothing at the path, or it cannot be opened
    NotAFile, // a directory, FIFO, device or socket: never opened blocking, never read
    TooLarge, // more than the limit: refused before it is read whole
    Failed, // a read error
};

// Reads the regular file at path (links followed) into out, at most limit bytes. Opening
// never blocks (a FIFO in the file's place is refused, not waited for), and a file that
// grows past the limit while it is read is refused too. out is empty unless Read.
SFReadResult SFReadRegularFile(const std::string& path, size_t limit, std::string& out);
