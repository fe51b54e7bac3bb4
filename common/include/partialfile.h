// A download's partial file: made beside the package's save path as "<save name>.part-"
// and 16 lower-case hexadecimal digits, with the mode kPartialMode, and claimed by its
// writer (writerlock.h) until the package is whole or the download ends. What a download
// that was killed left is unclaimed: the next download into the folder sweeps it, and so
// does the program's start.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "writerlock.h"

namespace orvpartial {

constexpr const char* kPartMark = ".part-";
constexpr size_t kPartHexDigits = 16;
// Only its owner reads and writes it, and the sticky bit (of no use on a plain file) marks
// it as a download's: a sweep takes only files of this mode, so a user's file of a like
// name stays; the whole package gets a plain mode.
constexpr mode_t kPartialMode = S_ISVTX | S_IRUSR | S_IWUSR;

// Whether name has the shape of a partial file's name.
inline bool IsPartialName(const std::string& name)
{
    const size_t mark = std::strlen(kPartMark);
    if (name.size() < 1 + mark + kPartHexDigits)
        return false;
    const size_t at = name.size() - kPartHexDigits - mark;
    if (name.compare(at, mark, kPartMark) != 0)
        return false;
    for (size_t i = at + mark; i < name.size(); ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f')))
            return false;
    return true;
}

// Removes the unclaimed partial files of folder; how many.
inline size_t SweepPartialFiles(const std::string& folder)
{
    return orvlock::SweepUnclaimed(folder, false, kPartialMode, IsPartialName,
                                   [](const std::string& path) { ::unlink(path.c_str()); });
}

} // namespace orvpartial
