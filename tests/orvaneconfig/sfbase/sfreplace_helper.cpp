// A writer that stops half way: stages a new file for the path it is given, writes part of
// it, says where ("<staged path>\n" on standard output) and waits to be killed.
#include "SFFileReplace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    CSFStagedFile staged(argv[1]);
    if (!staged.IsOpen()) {
        std::fprintf(stderr, "%s\n", staged.Error().c_str());
        return 1;
    }
    const int fd = ::open(staged.StagedPath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const std::string part(64 * 1024, 'p');
    if (fd < 0 || ::write(fd, part.data(), part.size()) != ssize_t(part.size()))
        return 1;
    std::printf("%s\n", staged.StagedPath().c_str());
    std::fflush(stdout);
    for (;;)
        ::pause();
}
