// The device configuration page over a small emulated fleet on loopback, for looking at
// under Xvfb: the tree by family, a device opened (its load waits for the encode items of a
// later part), the filter, and a refused account with its dialog.
//   devconfig_page_demo [--lang 0|1] [--grab <folder>] [--edit]
// With --grab the states are saved as <folder>/page_<n>.png and the program ends. With
// --edit the camera's Encode tab is edited and saved instead: the tab after the changes,
// the result box, the tab opened again, and a save the device refuses.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <functional>

#include "AcountDlg.h"
#include "CodeVideoCfgEventImp.h"
#include "DevConfigEventImp.h"
#include "SFControl.h"
#include "SFListTree.h"
#include "common/Resolution.h"
#include "devconfig_demo_kit.h"
#include "devconfig_fleet.h"

namespace {

using demokit::Wait;

QComboBox* Q(CSFComboBox* c)
{
    return dynamic_cast<QComboBox*>(dynamic_cast<QWidget*>(c));
}

// A selection as the user makes it (the combo reports it to the page).
void Pick(CSFComboBox* c, const QString& text)
{
    const int i = Q(c)->findText(text);
    if (i >= 0)
        Q(c)->setCurrentIndex(i);
}

template <class Ctrl> void Click(Ctrl* ctrl)
{
    auto* w = dynamic_cast<QWidget*>(ctrl);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
}

// The camera's Encode tab changed, saved (the result box grabbed), opened again, and
// saved once more while the device refuses the commit.
void EditAndSave(CDevConfigEventImp& page, devemu::Emulator& emulator, int device, const std::function<void()>& open,
                 const std::function<void(QWidget*)>& grab)
{
    std::shared_ptr<CCodeVideoCfgEventImp> enc = page.GetCodeVideoCfg();
    QWidget* view = dynamic_cast<QWidget*>(page.GetView());
    auto idle = [&] { return page.IsLoading() == 0 && page.GetPendingRequests() == 0; };
    auto saveAndGrabBox = [&] {
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box || !box->isVisible())
                return;
            Wait(200);
            grab(box);
            QTest::keyClick(box, Qt::Key_Return);
        });
        poll.start();
        Click(enc->Controls().m_pBtnOK);
        Wait(3000, [&] { return enc->IsEncodeSavePending() == 0; });
    };
    open();
    Wait(8000, idle);
    const CodeVideoCfgControls& c = enc->Controls();
    Pick(c.m_pCmbMainResolution, QString::fromStdString(ConvertResolutionName("1080P")));
    Wait(1000, idle);
    c.m_pSldMainFrameRate->SetPos(25);
    Q(c.m_pCmbMainBitRate)->setCurrentIndex(Q(c.m_pCmbMainBitRate)->count() - 1);
    QTest::keyClicks(dynamic_cast<QWidget*>(c.m_pEdtMainBitRate), "1500");
    Click(c.m_pRadMainCBR);
    Click(c.m_pRadSubVBR);
    Pick(c.m_pCmbMainAudioEncode, "AAC");
    Pick(c.m_pCmbMainAudioFrequency, "48000");
    Wait(300);
    grab(view);
    saveAndGrabBox();
    open();
    Wait(8000, idle);
    Wait(300);
    grab(view);
    Json::Value fault;
    fault["cmd"] = "fault";
    fault["device"] = device;
    fault["op"] = "encodeCommit";
    fault["action"] = "error";
    fault["code"] = 2147483671u;
    emulator.Control(fault);
    saveAndGrabBox();
}
} // namespace

int main(int argc, char* argv[])
{
    devcfgdemo::PageDemo demo(argc, argv);
    const QString folder = demo.Arg("--grab");
    // Invented devices of four families on a loopback block of their own.
    if (!demo.Start("127.79.0.1", 47125, {"IPC", "SD", "NVR-ch32", "DVR", "IPC"}))
        return 1;
    CDevConfigEventImp* page = demo.page.get();
    // The last device is listed with a password it does not have.
    for (int i = 0; i < demo.emulator.Count(); ++i)
        page->AddDevice(devcfgtest::FleetRecord(demo.emulator.Device(i),
                                                i == 4 ? "not-its-password" : demo.options.password.c_str()),
                        0, i);
    auto* tree = dynamic_cast<QTreeWidget*>(page->GetDevTree()->GetTreeCtrl());
    tree->expandAll();
    Wait(200);

    demokit::Shots grab(folder, "page");
    auto open = [&](int i) {
        tree->expandAll();
        Wait(100);
        devcfgtest::DoubleClickDevice(*page, demo.emulator.Device(i)["ip"].asString());
    };
    if (folder.isEmpty()) {
        demo.app.exec();
    } else if (demo.args.contains("--edit")) {
        EditAndSave(
            *page, demo.emulator, 0, [&] { open(0); }, [&](QWidget* w) { grab(w); });
    } else {
        grab(demo.view);
        // The refused account first: the failure panel with the account dialog over it.
        QWidget* account = dynamic_cast<QWidget*>(page->GetCodeVideoCfg()->GetAccountDlg()->GetDialog());
        bool asked = false;
        QTimer::singleShot(1500, [&] {
            asked = account->isVisible();
            grab(demo.view);
            grab(account);
            QTest::keyClick(account, Qt::Key_Escape);
        });
        open(4);
        Wait(2500);
        std::printf("account dialog shown: %s\n", asked ? "yes" : "no");
        // Then devices that load to their Encode tab, one after the other.
        for (int i : {2, 1}) {
            open(i);
            Wait(8000, [&] { return page->IsLoading() == 0 && page->GetPendingRequests() == 0; });
            std::printf("%s loaded: %s, pending %d\n", demo.emulator.Device(i)["kind"].asCString(),
                        page->IsLoading() == 0 ? "yes" : "no", page->GetPendingRequests());
            Wait(300);
            grab(demo.view);
        }
        auto* filter = dynamic_cast<QLineEdit*>(page->GetDevTree()->GetFilterEdit());
        QTest::keyClicks(filter, "ipc");
        QTest::keyClick(filter, Qt::Key_Return);
        Wait(200);
        grab(demo.view);
        page->LogoutDevice();
        Wait(300);
    }
    return 0;
}
