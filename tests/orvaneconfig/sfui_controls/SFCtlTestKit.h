// Fixtures of the control tests: the application, a skin folder of flat-coloured
// pictures, a parent window that records the commands it is sent, and a shared log
// so sink calls and commands can be checked in one order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QColor>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

class QEvent;

// Creates the QApplication once.
void SFCtlApp();

// A folder of pictures (made once) set as the skin root with its trailing slash.
// Each name in SFCtlSkinColours() is a 24 x 24 picture of that colour.
QString SFCtlSkin();
struct SFCtlSkinPicture {
    const char* name;
    QColor colour;
};
const std::vector<SFCtlSkinPicture>& SFCtlSkinColours();
QColor SFCtlColourOf(const char* name);

// Ordered record of what sinks and the parent window heard.
struct SFCtlLog {
    std::vector<std::string> entries;
    void Add(const std::string& e) { entries.push_back(e); }
    void Clear() { entries.clear(); }
};

// A shown top-level window that logs every framework command it receives as
// "cmd <message> <code> <value>".
class SFCtlParent : public QWidget {
public:
    explicit SFCtlParent(SFCtlLog* log);
    int commands = 0;

protected:
    bool event(QEvent* e) override;

private:
    SFCtlLog* m_log;
};

// One wheel notch (delta 120, or -120 downwards) over the widget.
void SFCtlWheel(QWidget* w, int delta);

// Runs queued events for about ms.
void SFCtlPump(int ms = 0);
// The colour of the widget's pixel after a fresh paint.
QColor SFCtlPixel(QWidget* w, int x, int y);

// The application, the fixture skin and a shown parent window for each test.
class SFCtlTest : public ::testing::Test {
protected:
    void SetUp() override;
    SFCtlLog log;
    std::unique_ptr<SFCtlParent> parent;
};
