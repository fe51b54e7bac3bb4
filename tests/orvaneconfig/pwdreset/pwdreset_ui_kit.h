// What the password reset screen suites share: the application object, an answerer that
// takes every message box the screens open, records its texts and presses a key, and a
// fixture over one dialog.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../common/ScopedSet.h"
#include "SFMessageLoop.h"
#include "backend/SFQtProcess.h"
#include "common/DeviceInfo.h"
#include "common/LangText.h"
#include "qxnetsdk.h"

namespace pwdui {

struct App {
    App()
    {
        g_nLangIndex = 0; // the English texts, as the settings file of a fresh start has it
        SFSetApplication(&app);
        SFSetSkinPath(SFGetAppPath() + L"/Skin/"); // the program's skin, beside the tests
    }
    ~App() { SFSetApplication(nullptr); }
    int argc = 1;
    char name[8] = "pwdtest";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
};

// Answers the modal message boxes (any modal window but the ones it is told to leave):
// records the box's label texts joined by "|" and presses the next queued key (Enter
// when none is queued).
class BoxAnswerer {
public:
    BoxAnswerer()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }
    void Leave(QWidget* w) { m_leave.push_back(w); }
    void QueueKey(Qt::Key key) { m_keys.push_back(key); }
    std::vector<std::string> texts;
    // Shown a box's texts first; true keeps that box open (asked once per box).
    std::function<bool(const std::string&)> hook;
    // The hook for a scope (the one before comes back when the guard goes).
    [[nodiscard]] testkit::ScopedSet<std::function<bool(const std::string&)>>
    Hook(std::function<bool(const std::string&)> f)
    {
        return {hook, std::move(f)};
    }
    // The texts seen so far, then forgotten.
    std::vector<std::string> Take()
    {
        std::vector<std::string> t;
        t.swap(texts);
        return t;
    }

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        for (QWidget* w : m_leave)
            if (w == modal)
                return;
        std::string all;
        for (QLabel* l : modal->findChildren<QLabel*>())
            if (!l->text().isEmpty())
                all += l->text().toStdString() + "|";
        if (modal != m_hooked && hook && hook(all)) {
            m_hooked = modal;
            return;
        }
        texts.push_back(all);
        Qt::Key key = Qt::Key_Return;
        if (!m_keys.empty()) {
            key = m_keys.front();
            m_keys.pop_front();
        }
        QTest::keyClick(modal, key);
    }

    QTimer m_timer;
    std::vector<QWidget*> m_leave;
    std::deque<Qt::Key> m_keys;
    QPointer<QWidget> m_hooked;
};

// A fixture over one of the screens' dialogs: the application, the dialog and its owner,
// and the answerer of the boxes over the dialog (never of the dialog itself).
template <class Dlg, class Owner> class DialogTest : public ::testing::Test {
protected:
    // Takes the dialog made; it has its window.
    void Adopt(std::shared_ptr<Dlg> made)
    {
        dlg = std::move(made);
        ASSERT_NE(dlg->GetDialog(), nullptr);
        answers.Leave(DialogWidget());
    }
    void TearDown() override { dlg.reset(); }

    QWidget* DialogWidget() { return dynamic_cast<QWidget*>(dlg->GetDialog()); }
    QLineEdit* Edit(unsigned id) { return dynamic_cast<QLineEdit*>(dlg->GetEdit(id)); }
    // Runs the dialog modally while during() runs from the event loop; its result.
    int RunModal(const std::function<void()>& during)
    {
        QTimer::singleShot(0, during);
        return dlg->GetDialog()->DoModalDlg();
    }
    // The dialog's input check as OK runs it: whether it let the input through, and the boxes
    // it showed on the way.
    std::pair<bool, std::vector<std::string>> RunCheck()
    {
        answers.Take();
        const bool accepted = dlg->CheckInput();
        return {accepted, answers.Take()};
    }
    // Typed after "ab" into edit id, bad is dropped and the edit's error mark shows; a "c"
    // typed next is taken and the mark goes.
    void ExpectRefused(unsigned id, const char* bad)
    {
        QLineEdit* edit = Edit(id);
        ASSERT_NE(edit, nullptr);
        edit->clear();
        QTest::keyClicks(edit, "ab");
        QTest::keyClicks(edit, bad);
        EXPECT_EQ(edit->text().toStdString(), "ab");
        EXPECT_TRUE(dlg->IsErrorMarkShown(id));
        QTest::keyClicks(edit, "c");
        EXPECT_EQ(edit->text().toStdString(), "abc");
        EXPECT_FALSE(dlg->IsErrorMarkShown(id));
    }

    App app;
    std::shared_ptr<Owner> owner;
    std::shared_ptr<Dlg> dlg;
    BoxAnswerer answers;
};

inline bool PumpUntil(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Posts f to a loop that the event pump runs (loop 1) and pumps until f has run, at most ms,
// also inside a modal box; whether it ran. One that has not run by then never runs: it may use
// what the caller's frame holds, gone once a failed assertion has returned from it.
inline bool RunOnLoop(const std::shared_ptr<LumivoBase::CSFMessageLoop>& loop, std::function<void()> f, int ms = 5000)
{
    struct Posted {
        std::function<void()> f;
        bool ran = false;
        bool dropped = false;
    };
    auto posted = std::make_shared<Posted>();
    posted->f = std::move(f);
    loop->PostTask(LumivoBase::CreateTask([posted] {
        if (posted->dropped)
            return;
        posted->f();
        posted->ran = true;
    }));
    if (PumpUntil([&posted] { return posted->ran; }, ms))
        return true;
    posted->dropped = true;
    return false;
}

inline std::string Narrow(const std::wstring& w)
{
    return QString::fromStdWString(w).toStdString();
}

// Invented record n as a network-card search reports it: the IP of its version, port 37777,
// the type, serial "DEMOSN<n>" and the search it came from; the rest is the suite's.
inline DEVICE_INFO_PTR FoundDevice(int n, int ipVersion, const char* ip, const char* type, uint8_t searchNo)
{
    DEVICE_INFO_PTR d = NewDeviceInfo();
    DEVICE_SEARCH_INFO& r = d->stuSearchInfo;
    r.iIPVersion = ipVersion;
    std::snprintf(r.szIP, sizeof r.szIP, "%s", ip);
    r.nPort = 37777;
    std::snprintf(r.szDeviceType, sizeof r.szDeviceType, "%s", type);
    std::snprintf(r.szSerialNo, sizeof r.szSerialNo, "DEMOSN%04d", n);
    d->nSearchSource = 1;
    d->bySearchNo = searchNo;
    return d;
}

// A successful description's record with the reserved phone and mail texts.
inline tagNET_OUT_DESCRIPTION_FOR_RESET_PWD Description(const char* phone, const char* mail)
{
    tagNET_OUT_DESCRIPTION_FOR_RESET_PWD d;
    std::memset(&d, 0, sizeof d);
    d.dwSize = sizeof d;
    std::strncpy(d.szCellPhone, phone, sizeof d.szCellPhone);
    std::strncpy(d.szMailAddr, mail, sizeof d.szMailAddr);
    return d;
}

// True when "admin" logs in to the device at ip with password.
inline bool LoginWorks(const std::string& ip, const char* password)
{
    QXNET_DEVICEINFO info;
    std::memset(&info, 0, sizeof info);
    int error = 0;
    const LONG login = QXNet_Login(ip.c_str(), 37777, "admin", password, &info, &error);
    if (login)
        QXNet_Logout(login);
    return login != 0;
}

// True when one of the recorded box texts holds part.
inline bool Saw(const std::vector<std::string>& texts, const std::string& part)
{
    for (const std::string& t : texts)
        if (t.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace pwdui
