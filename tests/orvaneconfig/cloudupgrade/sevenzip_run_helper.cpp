// Runs the 7-Zip it is given ("x", as an unpack does) and waits for it, to be killed meanwhile.
#include <QCoreApplication>

#include "common/SevenZip.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    return sevenzip::Run(QString::fromLocal8Bit(argv[1]), {"x"}, 10 * 60 * 1000) == 0 ? 0 : 1;
}
