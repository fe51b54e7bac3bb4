/*
 * Reads a whole regular file into a string only if it fits within a size limit, and reports the
 * outcome as an SFReadResult. The file is opened non-blocking and checked with fstat before any
 * read. The output is cleared for every result other than Read.
 */
#include "SFFileRead.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

SFReadResult SFReadRegularFile(const std::string& path, size_t limit, std::string& out)
{
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return SFReadResult::Missing;
    SFReadResult result = SFReadResult::Read;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result = SFReadResult::NotAFile;
    } else if (static_cast<unsigned long long>(st.st_size) > limit) {
        result = SFReadResult::TooLarge;
    } else {
        // Up to one byte past the limit: a file that grew meanwhile is refused, not cut.
        size_t got = 0;
        // The extra byte lets end-of-file show up as a zero-byte read without resizing. With size
        // 10 and limit 100, the buffer is 11 bytes and the second read returns 0.
        out.resize(static_cast<size_t>(st.st_size) + 1);
        for (;;) {
            if (got == out.size()) {
                if (got > limit)
                    break;
                // A file that keeps growing doubles the buffer, capped at limit+1: with limit 100
                // and a full 11-byte buffer, it grows to 22.
                out.resize(std::min(limit + 1, got * 2));
            }
            const ssize_t n = ::read(fd, &out[got], out.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                result = SFReadResult::Failed;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        out.resize(got);
        if (result == SFReadResult::Read && got > limit)
            result = SFReadResult::TooLarge;
    }
    ::close(fd);
    if (result != SFReadResult::Read)
        out.clear();
    return result;
}
