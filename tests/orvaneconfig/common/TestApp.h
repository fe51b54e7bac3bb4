// A QApplication registered with the back end, as start-up does it.
#pragma once

#include <QApplication>

#include "backend/SFQtProcess.h"

class TestApp {
public:
    TestApp() { SFSetApplication(&app); }
    ~TestApp() { SFSetApplication(nullptr); }

    int argc = 1;
    char name[5] = "test";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
};
