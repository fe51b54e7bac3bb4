// The program as a user starts it, on a network where one device answers every search
// probe with garbage: the program keeps running, lists the sound device only, and closes
// normally.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHostAddress>
#include <QMainWindow>
#include <QNetworkInterface>
#include <QTableWidget>
#include <QTimer>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "../search/card_namespace.h"
#include "emu_fixture.h"
#include "fake_device.h"
#include "frame/ShellTrace.h"
#include "home/SearchDevEventImp.h"
#include "startup/AppStartup.h"

namespace {

std::vector<std::string> Garbage()
{
    return {
        R"({"op":"search","seq":"x"})",
        R"({"op":[],"seq":$SEQ})",
        R"({"op":"search","seq":-1})",
        R"({"op":"search","seq":$SEQ,"device":{"ip":"$IP","mac":{}}})",
        R"({"op":"search","seq":$SEQ,"device":{"ip":"$IP","mac":"$MAC","port":"80"}})",
        R"({"op":"search","seq":$SEQ,"device":{"ip":"$IP","mac":"$MAC","ipVersion":"4"}})",
        fakedev::Deep(R"({"op":"search","seq":$SEQ)", 1001),
    };
}

QTableWidget* DeviceTable()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!qobject_cast<QMainWindow*>(w) || !w->isVisible())
            continue;
        for (QTableWidget* t : w->findChildren<QTableWidget*>())
            if (t->columnCount() == CSearchDevEventImp::COL_OPERATE + 1)
                return t;
    }
    return nullptr;
}

std::set<std::string> ListedAddresses()
{
    std::set<std::string> out;
    if (QTableWidget* t = DeviceTable())
        for (int r = 0; r < t->rowCount(); ++r)
            if (QTableWidgetItem* item = t->item(r, CSearchDevEventImp::COL_IP))
                out.insert(item->text().toStdString());
    return out;
}

struct Watch {
    emutest::Fleet* fleet = nullptr;
    fakedev::FakeDevice* liar = nullptr;
    std::set<std::string> listed;
    bool aliveAfterGarbage = false;
};
Watch* g_run = nullptr;

void OnStep(const char* step)
{
    if (std::string(step) != "event-loop")
        return;
    // The user watches the list fill, then closes the window.
    auto* poll = new QTimer;
    auto start = std::chrono::steady_clock::now();
    QObject::connect(poll, &QTimer::timeout, [poll, start] {
        Watch& r = *g_run;
        bool found = ListedAddresses().count(r.fleet->Ip(0)) != 0;
        bool enoughGarbage = r.liar->Seen("search") >= 3;  // the probes at 0, 300 and 1000 ms
        bool late = std::chrono::steady_clock::now() - start > std::chrono::seconds(20);
        if (!(found && enoughGarbage) && !late)
            return;
        poll->stop();
        poll->deleteLater();
        // A little longer, so the answers to the last probe arrive too.
        QTimer::singleShot(300, [] {
            g_run->listed = ListedAddresses();
            g_run->aliveAfterGarbage = true;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<QMainWindow*>(w) && w->isVisible())
                    w->close();
        });
    });
    poll->start(50);
}

TEST(HostileDevice, ProgramKeepsRunningAndListsOnlyTheSoundDevice)
{
    // The shipped settings search by network card; the probes reach the emulated network.
    RUN_WHERE_A_CARD_ADDRESS_IS();
    emutest::Fleet fleet(1, {"IPC"});
    ASSERT_TRUE(fleet.started);
    // On the same emulated network, from its own address.
    fakedev::FakeDevice liar(emutest::BaseAddress(100), 37777, fleet.opts.searchPort);
    ASSERT_TRUE(liar.ok);
    liar.OnUdp([](const Json::Value&) { return Garbage(); });

    int argc = 1;
    char name[] = "orvaneconfig";
    char* argv[] = {name, nullptr};
    Watch run;
    run.fleet = &fleet;
    run.liar = &liar;
    g_run = &run;
    SetShellStepObserver(&OnStep);
    EXPECT_EQ(RunGuarded([&] { return OrvaneconfigMain(argc, argv); }), 0);
    SetShellStepObserver(nullptr);
    g_run = nullptr;

    EXPECT_TRUE(run.aliveAfterGarbage);
    EXPECT_GE(liar.Seen("search"), 3);
    EXPECT_EQ(run.listed, std::set<std::string>{fleet.Ip(0)});
}

} // namespace
