/*
 * Builds the shared fixtures that the control tests rely on. These are a single QApplication
 * registered with the framework, a temporary skin folder of generated pictures, and a parent
 * window that turns framework custom events into log lines. Small helpers pump events, read
 * freshly painted pixels and send wheel notches. SFCtlTest::SetUp calls these in order: first the
 * application, since no widget can exist before it, then the skin path, then a parent window that
 * writes into the fixture's own log.
 */
#include "SFCtlTestKit.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include "SFEvent.h"
#include "backend/SFQtProcess.h"

void SFCtlApp()
{
    // argc and argv are static because QApplication keeps referring to them for its whole life.
    // The lambda runs once, so every later call reuses the same instance.
    static int argc = 1;
    static char name[] = "test_sfui_controls";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        SFSetApplication(a);
        return a;
    }();
    (void)app;
}

const std::vector<SFCtlSkinPicture>& SFCtlSkinColours()
{
    // Every entry has a distinct colour, so one sampled pixel is enough to tell which picture a
    // control painted.
    static const std::vector<SFCtlSkinPicture> pictures = {
        {"n.png", QColor(200, 0, 0)},     {"h.png", QColor(0, 200, 0)},     {"p.png", QColor(0, 0, 200)},
        {"d.png", QColor(100, 100, 100)}, {"cn.png", QColor(10, 20, 30)},   {"ch.png", QColor(40, 50, 60)},
        {"cp.png", QColor(70, 80, 90)},   {"un.png", QColor(110, 120, 130)}, {"uh.png", QColor(140, 150, 160)},
        {"up.png", QColor(170, 180, 190)}, {"cd.png", QColor(200, 210, 220)}, {"ud.png", QColor(230, 240, 250)},
    };
    return pictures;
}

QColor SFCtlColourOf(const char* name)
{
    for (const SFCtlSkinPicture& p : SFCtlSkinColours())
        if (QString::fromLatin1(p.name) == QLatin1String(name))
            return p.colour;
    // An unknown name yields an invalid QColor, which compares unequal to every colour in the
    // list.
    return QColor();
}

QString SFCtlSkin()
{
    // The directory and the flag are static, so the pictures are written only on the first call.
    // The skin path below is still set again on every call.
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        for (const SFCtlSkinPicture& p : SFCtlSkinColours()) {
            QImage img(24, 24, QImage::Format_ARGB32);
            img.fill(p.colour);
            img.save(dir.path() + QLatin1Char('/') + QLatin1String(p.name));
        }
        // Quadrant picture for the check box's corner-keeping stretch.
        QImage quad(16, 16, QImage::Format_ARGB32);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                quad.setPixelColor(x, y, x < 8 ? (y < 8 ? Qt::red : Qt::blue) : (y < 8 ? Qt::green : Qt::yellow));
        quad.save(dir.path() + QStringLiteral("/quad.png"));
        // Slider sheet: filled groove, empty groove, four handles (10 x 10 each).
        QImage sheet(100, 10, QImage::Format_ARGB32);
        sheet.fill(Qt::white);
        const QColor parts[] = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow};
        // Six 10 x 10 blocks are painted at x = 0, 10, ..., 50. Columns 60 to 99 stay white.
        for (int k = 0; k < 6; ++k)
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 10; ++x)
                    sheet.setPixelColor(k * 10 + x, y, parts[k]);
        sheet.save(dir.path() + QStringLiteral("/sheet.png"));
        made = true;
    }
    // The trailing slash matters because tests build file paths by appending a bare name to
    // SFGetSkinPath().
    SFSetSkinPath((dir.path() + QLatin1Char('/')).toStdWString());
    return dir.path();
}

SFCtlParent::SFCtlParent(SFCtlLog* log) : m_log(log)
{
    resize(400, 300);
    show();
}

bool SFCtlParent::event(QEvent* e)
{
    if (e->type() == CSFCustomEvent::EventType()) {
        const auto* c = static_cast<CSFCustomEvent*>(e);
        // The counter lets a test check that no command arrived without reading the log.
        ++commands;
        m_log->Add("cmd " + std::to_string(c->Message()) + " " + std::to_string(c->Code()) + " " +
                   std::to_string(c->Value()));
        // Returning true consumes the custom event, so QWidget::event never sees it.
        return true;
    }
    return QWidget::event(e);
}

void SFCtlPump(int ms)
{
    QElapsedTimer t;
    t.start();
    // The do-while makes at least one pass, so SFCtlPump(0) still drains the queued events once.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (t.elapsed() < ms);
}

QColor SFCtlPixel(QWidget* w, int x, int y)
{
    // grab() renders the widget afresh, so the sample shows the current state even before the
    // screen repaints.
    return w->grab().toImage().pixelColor(x, y);
}

void SFCtlWheel(QWidget* w, int delta)
{
    // Local point (5, 5) with a purely vertical angle delta. Positive values are up notches and
    // negative values are down notches.
    QWheelEvent wheel(QPointF(5, 5), QPointF(w->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &wheel);
}

void SFCtlTest::SetUp()
{
    SFCtlApp();
    SFCtlSkin();
    parent = std::make_unique<SFCtlParent>(&log);
    // Waiting for exposure keeps the simulated mouse input from reaching a window that is not yet
    // mapped.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.get()));
}
