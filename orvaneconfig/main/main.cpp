#include "startup/AppStartup.h"
#include "startup/StartupHeap.h"

int main(int argc, char* argv[])
{
    WaitForEarlierInstance();
    // Enough for the frame's windows and the first search's list of a large fleet.
    ReserveStartupHeap(std::size_t(64) << 20);
    return LeaveProcess(RunGuarded([&]() { return OrvaneconfigMain(argc, argv); }));
}
