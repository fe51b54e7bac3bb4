// Feeds arbitrary files to the password reset result file reader: the format check and
// the read of codes per serial number, with its bounds on bytes, entries and codes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "RstInfoXml.h"
#include "fuzz_memfile.h"

namespace {

volatile size_t g_sink;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzMemFile file("rstinfo");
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
