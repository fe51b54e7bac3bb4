// Helpers of the file-reader fuzz targets: one in-memory file that readers open by name,
// and a check that a text field the reader filled is terminated inside the field.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// One in-memory file for the whole run, reached by its /proc path.
struct FuzzMemFile {
    explicit FuzzMemFile(const char* name)
    {
        fd = memfd_create(name, 0);
        if (fd < 0) {
            perror("memfd_create");
            abort();
        }
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    void Set(const uint8_t* data, size_t size)
    {
        if (ftruncate(fd, 0) != 0 || (size && pwrite(fd, data, size, 0) != ssize_t(size)))
            abort();
    }
    int fd;
    std::string path;
};

// The readers promise terminated texts: strlen must stay inside the field.
template <size_t N> unsigned FuzzTouch(const char (&field)[N])
{
    size_t n = strnlen(field, N);
    if (n == N)
        abort();
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += static_cast<unsigned char>(field[i]);
    return sum;
}
