// The configuration screens' "Find Password" dialogs over an emulated fleet on loopback,
// run by the screen stand-in, for looking at under Xvfb. It resets an own phone-way device
// by its security code, then a device without a reserved contact by a request file that
// the support stand-in answers, and reports whether each logs in with the new password.
// "--lang 1" shows the German texts; "--grab <prefix>" plays both resets by itself and
// saves <prefix>qr.png, <prefix>messenger.png, <prefix>app.png and <prefix>wizard1.png to
// <prefix>wizard3.png on the way, then <prefix>mail.png and <prefix>sms.png of the two
// other layouts; without it the user drives the dialogs.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

#include "DemoKit.h"
#include "SFControl.h"
#include "find_pwd_owner.h"
#include "pwdreset_ui_kit.h"
#include "rst_support.h"

namespace {

const char kNewPassword[] = "Fresh2Pass";

using demokit::Wait;

void Grab(CSFDialog* dialog, const QString& png)
{
    demokit::Save(dynamic_cast<QWidget*>(dialog), png);
}

void Type(CSFEditCtrl* edit, const char* text)
{
    if (auto* e = dynamic_cast<QLineEdit*>(edit)) {
        e->clear();
        QTest::keyClicks(e, QString::fromUtf8(text));
    }
}

void Hover(CFindPasswordDlg& dlg, unsigned textId, int x, int y)
{
    auto* text = dynamic_cast<QWidget*>(dlg.GetAfterSalesText(textId));
    if (!text)
        return;
    QMouseEvent move(QEvent::MouseMove, QPoint(x, y) - text->geometry().topLeft(), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(text, &move);
}

void ClickWizard(CFindPasswordXmlDlg& wizard, unsigned id)
{
    if (auto* b = dynamic_cast<QWidget*>(wizard.GetButton(id)))
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(b->width() / 2, b->height() / 2));
}

// Calls script every 20 ms while run() runs its modal dialogs.
findpwd::TestOwner::Outcome Drive(const std::function<findpwd::TestOwner::Outcome()>& run,
                                  const std::function<void()>& script)
{
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, script);
    driver.start();
    return run();
}

} // namespace

int main(int argc, char* argv[])
{
    demokit::Demo demo(argc, argv);
    const QString prefix = demo.Arg("--grab");
    // Two own phone-way devices and one of an invented other maker, on a loopback block of their own.
    if (!demo.StartFleet("127.78.0.1", 47124, {"IPC-qrphone", "IPC-qrphone", "IPC-foreign"}))
        return 1;
    devemu::Emulator& emulator = demo.emulator;
    Json::Value noPhone;
    noPhone["resetPhone"] = "";
    emulator.Set(1, noPhone);

    auto owner = findpwd::TestOwner::Create("admin", demo.options.password);
    owner->window.setWindowTitle(QStringLiteral("System configuration (stand-in)"));
    for (int i = 0; i < emulator.Count(); ++i)
        owner->devices.push_back(findpwd::FromEmulator(emulator.Device(i)));
    auto& dlg = *owner->qrDlg;
    auto& wizard = *owner->xmlDlg;
    const bool grab = !prefix.isEmpty();

    // 1. The own phone-way device by its security code.
    owner->chosen = {owner->devices[0]};
    int step = 0;
    auto outcome = Drive([&] { return owner->RunReset(); },
                         [&] {
                             if (!grab || step != 0 || !dlg.IsQRPictureShown())
                                 return;
                             step = 1;
                             // One refused character, so that the mark and the bars show.
                             Type(dlg.GetEdit(CFindPasswordDlg::ID_NEW_PASSWORD), "Fresh2Pass ");
                             Wait(200);
                             Grab(dlg.GetDialog(), prefix + "qr.png");
                             Hover(dlg, CFindPasswordDlg::ID_AFTER_SALES_1, 200, 130);
                             Wait(100);
                             Grab(dlg.GetDialog(), prefix + "messenger.png");
                             Hover(dlg, CFindPasswordDlg::ID_AFTER_SALES_2, 200, 200);
                             Wait(100);
                             Grab(dlg.GetDialog(), prefix + "app.png");
                             Hover(dlg, CFindPasswordDlg::ID_AFTER_SALES_1, 300, 150);
                             Type(dlg.GetEdit(CFindPasswordDlg::ID_SECURITY_CODE), emulator.SecurityCode(0).c_str());
                             Type(dlg.GetEdit(CFindPasswordDlg::ID_NEW_PASSWORD), kNewPassword);
                             Type(dlg.GetEdit(CFindPasswordDlg::ID_CONFIRM), kNewPassword);
                             QTest::keyClick(dynamic_cast<QWidget*>(dlg.GetDialog()), Qt::Key_Return);
                         });
    pwdui::PumpUntil([&] { return owner->engine->IsRunning() == 0 && !owner->rows.empty(); }, 20000);
    std::printf("security-code reset: %s, login with the new password %s\n",
                outcome == findpwd::TestOwner::Outcome::Started ? "started" : "not started",
                pwdui::LoginWorks(emulator.Device(0)["ip"].asString(), kNewPassword) ? "works" : "fails");

    // 2. The device without a reserved contact: the dialog hands over to the wizard.
    owner->chosen = {owner->devices[1]};
    owner->rows.clear();
    const QString exportPath = QDir::tempPath() + "/findpwd_demo_ExportFile.xml";
    const QString resultPath = QDir::tempPath() + "/findpwd_demo_result.xml";
    step = 0;
    outcome
        = Drive([&] { return owner->RunReset(); },
                [&] {
                    if (!grab || QApplication::activeModalWidget() != dynamic_cast<QWidget*>(wizard.GetDialog()))
                        return;
                    if (step == 0) {
                        step = 1;
                        wizard.SetPathForTest(exportPath.toStdWString());
                        Wait(100);
                        Grab(wizard.GetDialog(), prefix + "wizard1.png");
                        ClickWizard(wizard, CFindPasswordXmlDlg::ID_NEXT);
                    } else if (step == 1 && wizard.GetStep() == 2 && !wizard.IsWaiting()) {
                        step = 2;
                        std::string why;
                        if (!rstsupport::AnswerRequest(
                                FIXTURE_DIR "/support_private.pem", exportPath.toStdString(), resultPath.toStdString(),
                                [&](const std::string&) { return emulator.SecurityCode(1); }, nullptr, &why))
                            std::printf("support: %s\n", why.c_str());
                        wizard.SetPathForTest(resultPath.toStdWString());
                        Wait(100);
                        Grab(wizard.GetDialog(), prefix + "wizard2.png");
                        ClickWizard(wizard, CFindPasswordXmlDlg::ID_NEXT);
                    } else if (step == 2 && wizard.GetStep() == 3) {
                        step = 3;
                        Type(wizard.GetEdit(CFindPasswordXmlDlg::ID_NEW_PASSWORD), kNewPassword);
                        Type(wizard.GetEdit(CFindPasswordXmlDlg::ID_CONFIRM), "Fresh2Pas");
                        Wait(100);
                        Grab(wizard.GetDialog(), prefix + "wizard3.png");
                        Type(wizard.GetEdit(CFindPasswordXmlDlg::ID_CONFIRM), kNewPassword);
                        ClickWizard(wizard, CFindPasswordXmlDlg::ID_NEXT);
                    }
                });
    pwdui::PumpUntil([&] { return owner->engine->IsRunning() == 0 && !owner->rows.empty(); }, 20000);
    std::printf("request-file reset: %s, login with the new password %s\n",
                outcome == findpwd::TestOwner::Outcome::Started ? "started" : "not started",
                pwdui::LoginWorks(emulator.Device(1)["ip"].asString(), kNewPassword) ? "works" : "fails");
    QFile::remove(exportPath);
    QFile::remove(resultPath);

    // The two other layouts as a device is prepared: the mail way of an own device and the
    // phone way of another maker's.
    if (grab) {
        const struct {
            bool own, phone, mail;
            const char* name;
        } layouts[] = {{true, false, true, "mail.png"}, {false, true, false, "sms.png"}};
        for (const auto& l : layouts) {
            dlg.SetResetWay(l.own, l.phone, l.mail);
            dynamic_cast<QWidget*>(dlg.GetDialog())->show();
            Wait(100);
            Grab(dlg.GetDialog(), prefix + l.name);
            dynamic_cast<QWidget*>(dlg.GetDialog())->hide();
        }
    }

    owner.reset();
    return 0;
}
