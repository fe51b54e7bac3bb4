// The password reset page and its QR-code dialog over an emulated fleet on loopback, for
// looking at under Xvfb: "--lang 1" shows the German texts, "--grab-page <png>" and
// "--grab-dialog <png>" save the two windows as pictures, "--grab-wizard <prefix>" the
// request-file wizard's three steps as <prefix>1.png to <prefix>3.png, and the program ends.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include "DemoKit.h"
#include "PwdResetEventImp.h"
#include "PwdResetUILogic.h"
#include "SFListTree.h"
#include "SFWindow.h"
#include "common/DevTypeHelper.h"
#include "search/DeviceListScreens.h"
#include "search/DeviceListUILogic.h"

namespace {

// The smallest host the reset page accepts: there is no main window, every notice is answered with
// 1, result texts are dropped, and the only real service is the shared device-list logic.
class DemoHost : public IPwdResetHost {
public:
    CSFDialog* GetMainWnd() const override { return nullptr; }
    void OnModuleStopped(int) override {}
    std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() const override { return logic; }
    int CheckNotice(const wchar_t*, int) override { return 1; }
    void ShowOperateResultText(const char*, std::wstring, std::wstring) override {}
    std::shared_ptr<CDeviceListUILogic> logic;
};

// Forwards each Pwd_ screen call of the device-list logic to the page, whose pointer is set only
// after both exist.
class DemoScreens : public IDeviceListScreens {
public:
    void Pwd_ResetDeviceList() override { page->ResetDeviceList(); }
    void Pwd_ClearDeviceList() override { page->ClearDeviceList(); }
    bool Pwd_IsMatchFilter(const DEVICE_SEARCH_INFO* r) override { return page->IsMatchFilter(r); }
    int Pwd_AddDeviceInfo(const DEVICE_INFO* d) override { return page->AddDeviceInfo(d); }
    // The integer flag is passed on as a bool, nonzero meaning true.
    void Pwd_InsertDevice(const DEVICE_SEARCH_INFO* r, bool hl, int t) override { page->InsertDevice(r, hl, t != 0); }
    void Pwd_SetRowColorByMacIp(const std::string& mac, const std::string& ip) override
    {
        page->SetRowColorByMacIp(mac, ip);
    }
    CPwdResetEventImp* page = nullptr;
};

} // namespace

using demokit::Wait;

int main(int argc, char* argv[])
{
    demokit::Demo demo(argc, argv);
    // Invented devices of every reset way, on a loopback block of their own.
    if (!demo.StartFleet("127.77.0.1", 47123,
                         {"IPC-qrphone", "IPC-oldqr", "IPC-xml", "IPC-noway", "IPC-foreign", "IPC-pwdoff", "NVR",
                          "IPC-qrmail", "IPC", "SD"}))
        return 1;
    const devemu::FleetOptions& options = demo.options;

    auto host = std::make_shared<DemoHost>();
    auto screens = std::make_shared<DemoScreens>();
    host->logic = CDeviceListUILogic::Create(screens);
    std::shared_ptr<CPwdResetEventImp> page = CPwdResetEventImp::Create(host);
    screens->page = page.get();
    auto* view = dynamic_cast<QWidget*>(page->GetView());
    view->setWindowTitle(QString::fromWCharArray(GetLangText(L"Password Reset")));
    page->GetView()->MoveWindow(0, 0, 1000, 620);
    page->GetView()->ShowWindow(1);
    host->logic->StartSearch(SF_SEARCH_NIC, 0, "");
    // Waits until the list shows as many rows as the fleet has devices, or until the time runs
    // out.
    Wait(10000, [&] { return page->GetListCtrl()->GetItemCount() >= options.count; });
    Wait(300);

    const QString pagePng = demo.Arg("--grab-page"), dialogPng = demo.Arg("--grab-dialog");
    if (!pagePng.isEmpty())
        demokit::Save(view, pagePng);

    // The QR-code dialog of the first device, as the Reset button prepares it.
    const DEVICE_INFO& d = page->GetDevices().front();
    const DEVICE_SEARCH_INFO& r = d.stuSearchInfo;
    auto dlg = page->GetQRDlg();
    auto engine = page->GetUILogic();
    // The engine is left holding only the first device, at row 0 and logged in as admin, so the
    // description asked for below is that device's.
    engine->ClearDevices();
    engine->AddDevice(0, r.nPort, r.szIP, "admin", "admin123", r.szMac, r.szLocalIP, r.byPwdResetWay,
                      r.byPwdResetAbility, r.szSerialNo);
    // The first flag marks the device as own; the remaining ways come from the reset bits that the
    // search reported.
    dlg->SetResetWay(true, IsResetByPhone(r.byPwdResetWay), IsResetByMail(r.byPwdResetWay),
                     IsResetByXml(r.byPwdResetWay, r.byPwdResetAbility), IsResetByNewQR(r.byPwdResetWay));
    engine->GetPwdDescription();
    dlg->SetDeviceSN(r.szSerialNo);
    auto* dialog = dynamic_cast<QWidget*>(dlg->GetDialog());
    dialog->show();
    // The description arrives later from the engine, so the dialog is captured only once its QR
    // picture is shown.
    Wait(10000, [&] { return dlg->IsQRPictureShown(); });
    if (auto* password = dynamic_cast<QLineEdit*>(dlg->GetEdit(CPwdResetQRDlg::ID_NEW_PASSWORD)))
        QTest::keyClicks(password, "Fresh2Pass");
    Wait(200);
    if (!dialogPng.isEmpty())
        demokit::Save(dialog, dialogPng);
    dialog->hide();

    // The request-file wizard: the export step with the support address, the import step
    // with a result file naming the file-way device, and the password step it leads to.
    const QString wizardPng = demo.Arg("--grab-wizard");
    if (!wizardPng.isEmpty()) {
        auto wizard = page->GetXmlDlg();
        auto* wizardWindow = dynamic_cast<QWidget*>(wizard->GetDialog());
        auto grab = [&](int step) {
            Wait(200);
            demokit::Save(wizardWindow, wizardPng + QString::number(step) + ".png");
        };
        wizard->InitStep(1, true);
        wizardWindow->show();
        grab(1);
        std::string serial;
        // The loop keeps the serial of the last file-way device in the list, which is the serial
        // the result file names.
        for (const DEVICE_INFO& device : page->GetDevices())
            if (IsResetByXml(device.stuSearchInfo.byPwdResetWay, device.stuSearchInfo.byPwdResetAbility))
                serial = device.stuSearchInfo.szSerialNo;
        const QString result = QDir::tempPath() + "/pwdreset_demo_result.xml";
        QFile file(result);
        // A hand-made result file with one device and a fixed code, enough for the import step to
        // show and to lead on.
        if (file.open(QIODevice::WriteOnly))
            file.write(("<rstinfo><version>2</version><create>2026-12-10T09:30:00</create><devicelist><device SN=\"" +
                        serial + "\"><code>00000000</code></device></devicelist></rstinfo>")
                           .c_str());
        file.close();
        wizard->GotoImportStep();
        wizard->SetPathForTest(result.toStdWString());
        grab(2);
        // Next from the import step leads to the password step, which is captured after typing a
        // password.
        wizard->OnBtnNext();
        if (auto* password = dynamic_cast<QLineEdit*>(wizard->GetEdit(CPwdResetXmlDlg::ID_NEW_PASSWORD)))
            QTest::keyClicks(password, "Fresh2Pass");
        grab(3);
        QFile::remove(result);
    }
    int result = 0;
    // The program enters the event loop for the user only when no grab option was given; otherwise
    // it ends after the captures.
    if (pagePng.isEmpty() && dialogPng.isEmpty() && wizardPng.isEmpty())
        result = demo.app.exec();
    // The page is released before the device-list logic it got from the host.
    page.reset();
    host->logic.reset();
    return result;
}
