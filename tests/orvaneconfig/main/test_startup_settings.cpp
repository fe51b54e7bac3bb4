// Start-up over a settings file that does not read: the user is told once, in a box,
// and the run goes on with the defaults.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <string>
#include <vector>

#include "SFConfigRegistry.h"
#include "emu_fixture.h"
#include "frame/ShellTrace.h"
#include "startup/AppStartup.h"

namespace {

std::vector<std::string> g_boxes;

// Answers every box as a user would (Enter), then closes the main window once no box
// has come for half a second.
void OnStep(const char* step)
{
    if (std::string(step) != "event-loop")
        return;
    auto* poll = new QTimer(qApp);
    auto* quiet = new int(0);
    QObject::connect(poll, &QTimer::timeout, [poll, quiet] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            std::string all;
            for (QLabel* l : modal->findChildren<QLabel*>())
                all += l->text().toStdString() + "|";
            g_boxes.push_back(all);
            *quiet = 0;
            QTest::keyClick(modal, Qt::Key_Return);
            return;
        }
        if (++*quiet < 50)
            return;
        poll->stop();
        delete quiet;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMainWindow*>(w) && w->isVisible())
                w->close();
        }
    });
    poll->start(10);
}

TEST(StartupSettings, UnreadableSettingsFileIsReportedOnce)
{
    emutest::Fleet fleet(1);
    ASSERT_TRUE(fleet.started);
    // The program reads its settings beside itself; this suite's folder is its own.
    int argc = 1;
    char name[] = "orvaneconfig";
    char* argv[] = {name, nullptr};
    const std::string dir = QFileInfo(QFileInfo("/proc/self/exe").symLinkTarget()).path().toStdString();
    ASSERT_NE(dir.find("startup_settings_suite"), std::string::npos) << dir;
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir + "/Config")));
    const std::string truncated = "<Setting><UIConfig><Port value=\"9\"/>";
    std::ofstream(dir + "/Config/config.xml", std::ios::binary | std::ios::trunc) << truncated;

    SetShellStepObserver(&OnStep);
    EXPECT_EQ(RunGuarded([&] { return OrvaneconfigMain(argc, argv); }), 0);
    SetShellStepObserver(nullptr);

    int told = 0;
    for (const std::string& text : g_boxes)
        told += text.find("config.xml.bad") != std::string::npos ? 1 : 0;
    EXPECT_EQ(told, 1) << "boxes seen: " << g_boxes.size();
    EXPECT_EQ(CConfigRegistry::Instance().Port, 37777);
    // Whatever was saved meanwhile, the unread file is still there to recover.
    std::ifstream kept(dir + "/Config/config.xml.bad", std::ios::binary);
    std::ifstream left(dir + "/Config/config.xml", std::ios::binary);
    const std::string keptText((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    const std::string leftText((std::istreambuf_iterator<char>(left)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(keptText == truncated || leftText == truncated) << "the user's file is lost";
}

} // namespace
