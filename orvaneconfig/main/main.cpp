#include "startup/AppStartup.h"

int main(int argc, char* argv[])
{
    return RunGuarded([&]() { return OrvaneconfigMain(argc, argv); });
}
