// Feeds arbitrary files to the password reset result file reader: the format check and
// the read of codes per serial number, with its bounds on bytes, entries and codes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "RstInfoXml.h"

namespace {

volatile size_t g_sink;

// One in-memory file for the whole run, reached by its /proc path as the reader opens
// files by name.
struct MemFile {
    MemFile()
    {
        fd = memfd_create("rstinfo", 0);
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MemFile file;
    file.Set(data, size);
    CRstInfoXml xml(file.path);
    const int format = xml.CheckFormat();
    std::map<std::string, std::vector<std::string>> codes;
    std::string create;
    const int read = xml.ReadResult(codes, create);
    if (format && xml.GetPath().empty())
        abort(); // a format that passes comes from a loaded file
    if (!read && !codes.empty())
        abort(); // a failed read adds nothing
    if (codes.size() > CRstInfoXml::kMaxResultDevices)
        abort();
    size_t sum = create.size();
    for (const auto& entry : codes) {
        if (entry.second.size() > CRstInfoXml::kMaxResultCodes)
            abort();
        sum += entry.first.size();
        for (const std::string& code : entry.second)
            sum += code.size();
    }
    g_sink = sum;
    return 0;
}
