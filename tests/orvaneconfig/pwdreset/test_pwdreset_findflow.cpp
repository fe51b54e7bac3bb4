// The configuration screens' "Find Password" dialogs end to end, against emulated devices:
// a screen (the test owner) resets one device by the security-code way, and a device
// without a reserved contact by the request file that the support stand-in answers. Each
// ends with a login under the new password.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <functional>
#include <string>

#include "../../emulator/emu_fixture.h"
#include "../search/search_test_util.h"
#include "SFControl.h"
#include "SFMessageLoop.h"
#include "find_pwd_owner.h"
#include "pwdreset_ui_kit.h"
#include "rst_support.h"

using findpwd::TestOwner;
using pwdui::BoxAnswerer;
using pwdui::Narrow;
using pwdui::PumpUntil;
using pwdui::Saw;
using searchtest::TestLoop;
using namespace LumivoBase;

namespace {

// The owner is created with this password, and the last test still logs in with it to a device
// that was not reset, so the emulated devices start with it as well.
const char kOldPassword[] = "admin123";
const char kNewPassword[] = "Fresh2Pass";

// Members are built in declaration order, so the application and both message loops exist before
// the fleet starts its devices; SetUp then fails at once if the fleet did not start.
class FindFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fleet.started);
        ASSERT_TRUE(QXNet_Init(nullptr, nullptr));
        owner = TestOwner::Create("admin", kOldPassword);
        // Devices are copied in emulator order, so index i in owner->devices, fleet.emu and
        // fleet.Ip(i) is one device; the tests rely on that.
        for (int i = 0; i < fleet.emu.Count(); ++i)
            owner->devices.push_back(findpwd::FromEmulator(fleet.emu.Device(i)));
        // Both dialogs are registered with answers before any run, since Run drives these two
        // windows itself through its script.
        answers.Leave(Window(owner->qrDlg->GetDialog()));
        answers.Leave(Window(owner->xmlDlg->GetDialog()));
    }
    void TearDown() override
    {
        // This reverses SetUp: the owner is released before QXNet_Cleanup, while the library it
        // was built under is still initialised.
        owner.reset();
        QXNet_Cleanup();
    }

    static QWidget* Window(CSFDialog* d) { return dynamic_cast<QWidget*>(d); }
    // The text is typed key by key, so the edit's own filtering sees it as a user would. A failed
    // ASSERT here returns only from this helper, and the calling test carries on.
    static void Type(CSFEditCtrl* edit, const std::string& text)
    {
        auto* e = dynamic_cast<QLineEdit*>(edit);
        ASSERT_NE(e, nullptr);
        e->clear();
        QTest::keyClicks(e, QString::fromStdString(text));
    }
    // This needs the wizard button to exist and be visible, and it reports the id when not. It
    // clicks the button's centre.
    void ClickWizard(unsigned id)
    {
        auto* b = dynamic_cast<QWidget*>(owner->xmlDlg->GetButton(id));
        ASSERT_TRUE(b && b->isVisible()) << id;
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(b->width() / 2, b->height() / 2));
    }
    // Runs the screen's reset with script() every 10 ms while one of its dialogs is the
    // modal window; after a bound it closes them, so a stuck step fails instead of hanging.
    TestOwner::Outcome Run(const std::function<void()>& script)
    {
        QElapsedTimer clock;
        clock.start();
        QTimer driver;
        driver.setInterval(10);
        // Ticks while any other window is modal (for example a message box) do nothing, so the
        // script only touches the two reset dialogs.
        QObject::connect(&driver, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            const bool ours = modal == Window(owner->qrDlg->GetDialog()) || modal == Window(owner->xmlDlg->GetDialog());
            if (!ours)
                return;
            // After 60000 ms every tick sends Escape to the modal dialog until it closes, so
            // RunReset returns and the step asserts report where it stopped.
            if (clock.elapsed() > 60000) {
                QTest::keyClick(modal, Qt::Key_Escape);
                return;
            }
            // The script is called on every tick, so each script keeps a step counter to act once
            // per stage.
            script();
        });
        driver.start();
        // RunReset blocks in the dialogs' modal loop while the timer fires. The timer is a local,
        // so ticking stops when Run returns.
        return owner->RunReset();
    }
    bool ResetDone()
    {
        // This waits up to 20000 ms for the engine to stop with at least one result row.
        return PumpUntil([&] { return owner->engine->IsRunning() == 0 && !owner->rows.empty(); }, 20000);
    }
    static bool LoginWorks(const std::string& ip, const char* password) { return pwdui::LoginWorks(ip, password); }

    pwdui::App app;
    TestLoop ui{ML_MAIN, 0};
    TestLoop sdkLoop{ML_SDK, 1};
    // Own devices of the phone way (one will lose its reserved phone) and one of another maker.
    emutest::Fleet fleet{3, {"IPC-qrphone", "IPC-qrphone", "IPC-foreign"}};
    std::shared_ptr<TestOwner> owner;
    BoxAnswerer answers;
};

TEST_F(FindFlowTest, SecurityCodeOfAnOwnPhoneDevice)
{
    const int device = 0;
    owner->chosen = {owner->devices[device]};
    auto dlg = owner->qrDlg;
    // Step 0 waits for the QR picture, step 1 has sent a wrong code and waits for its refusal box,
    // and step 2 has sent the right code.
    int step = 0;
    bool layoutSeen = false;
    const TestOwner::Outcome outcome = Run([&] {
        if (step == 0 && dlg->IsQRPictureShown()) {
            step = 1;
            const RECT qr = dlg->GetQRPictureRect();
            // The layout is captured when the picture first shows and is checked only after the
            // run, so a mismatch doesn't abort the reset.
            layoutSeen = dlg->IsAfterSalesShown() && qr.left == 115 && qr.top == 294 && qr.right == 325
                && qr.bottom == 503 && Narrow(dlg->GetHintText()).find("138****1234") != std::string::npos;
            // A wrong code goes first, so the emulator records a failed checkCode and the dialog
            // raises the refusal that step 1 waits for.
            Type(dlg->GetEdit(CFindPasswordDlg::ID_SECURITY_CODE), "WRONG123");
            Type(dlg->GetEdit(CFindPasswordDlg::ID_NEW_PASSWORD), kNewPassword);
            Type(dlg->GetEdit(CFindPasswordDlg::ID_CONFIRM), kNewPassword);
            QTest::keyClick(Window(dlg->GetDialog()), Qt::Key_Return);
        } else if (step == 1 && Saw(answers.texts, "SecurityCode error or invalid.")) {
            step = 2;
            Type(dlg->GetEdit(CFindPasswordDlg::ID_SECURITY_CODE), fleet.emu.SecurityCode(device));
            QTest::keyClick(Window(dlg->GetDialog()), Qt::Key_Return);
        }
    });
    // If the script stalled, the later checks would be meaningless, so this is a fatal assert.
    ASSERT_EQ(step, 2);
    EXPECT_TRUE(layoutSeen) << "after-sales texts, the QR picture at (115,294)-(325,503), the masked phone";
    ASSERT_EQ(outcome, TestOwner::Outcome::Started);
    const std::vector<Json::Value> checks = fleet.emu.Calls("checkCode", device);
    // There are two checks, the wrong code and then the emulator's real one; only the first one's
    // argument is compared.
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0]["args"]["code"].asString(), "WRONG123");
    ASSERT_TRUE(ResetDone());
    ASSERT_EQ(owner->rows.size(), 1u);
    EXPECT_EQ(owner->rows[0].IP, fleet.Ip(device));
    EXPECT_TRUE(LoginWorks(fleet.Ip(device), kNewPassword)) << "the device takes the new password";
    // The old password must fail, which shows the password was replaced and not merely accepted
    // alongside.
    EXPECT_FALSE(LoginWorks(fleet.Ip(device), kOldPassword));
}

TEST_F(FindFlowTest, NoReservedContactGoesOnToTheRequestFile)
{
    const int device = 1;
    Json::Value state;
    // An empty reserved phone leaves device 1 without a contact, so the security-code way cannot
    // go on.
    state["resetPhone"] = "";
    ASSERT_TRUE(fleet.emu.Set(device, state));
    owner->chosen = {owner->devices[device]};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString exportPath = dir.path() + "/ExportFile.xml";
    const QString resultPath = dir.path() + "/result.xml";
    auto wizard = owner->xmlDlg;
    bool qrEndedAlone = false;
    int step = 0;
    std::string why;
    rstsupport::Request request;
    const TestOwner::Outcome outcome = Run([&] {
        // Nothing is done while the QR dialog is modal; it must hand over to the wizard by itself,
        // which qrEndedAlone records.
        if (QApplication::activeModalWidget() != Window(wizard->GetDialog()))
            return;
        if (step == 0) {
            step = 1;
            qrEndedAlone = owner->qrDlg->IsXmlMode() && answers.texts.empty();
            wizard->SetPathForTest(exportPath.toStdWString());
            ClickWizard(CFindPasswordXmlDlg::ID_NEXT);
        } else if (step == 1 && wizard->GetStep() == 2 && !wizard->IsWaiting()) {
            step = 2;
            // Support opens the request and answers with the device's current code.
            if (!rstsupport::AnswerRequest(
                    FIXTURE_DIR "/support_private.pem", exportPath.toStdString(), resultPath.toStdString(),
                    [&](const std::string& serial) {
                        // Only the chosen device's serial gets a code; any other serial gets an
                        // empty one.
                        return serial == owner->devices[device].serial ? fleet.emu.SecurityCode(device) : "";
                    },
                    &request, &why)) {
                wizard->OnBtnClose();
                return;
            }
            wizard->SetPathForTest(resultPath.toStdWString());
            ClickWizard(CFindPasswordXmlDlg::ID_NEXT);
        } else if (step == 2 && wizard->GetStep() == 3) {
            step = 3;
            Type(wizard->GetEdit(CFindPasswordXmlDlg::ID_NEW_PASSWORD), kNewPassword);
            Type(wizard->GetEdit(CFindPasswordXmlDlg::ID_CONFIRM), kNewPassword);
            ClickWizard(CFindPasswordXmlDlg::ID_NEXT);
        }
    });
    ASSERT_EQ(step, 3) << why;
    EXPECT_TRUE(qrEndedAlone) << "no contact: the wizard follows without a question";
    ASSERT_EQ(request.devices.size(), 1u);
    // The request names the device by "sn=" followed by its serial.
    EXPECT_NE(request.devices[0].find("sn=" + owner->devices[device].serial), std::string::npos);
    ASSERT_EQ(outcome, TestOwner::Outcome::Started);
    ASSERT_TRUE(ResetDone());
    ASSERT_EQ(owner->rows.size(), 1u);
    EXPECT_TRUE(LoginWorks(fleet.Ip(device), kNewPassword));
    // Device 0 still takes the old password, so the result file changed nothing beyond its own
    // device.
    EXPECT_TRUE(LoginWorks(fleet.Ip(0), kOldPassword)) << "only the device of the file is reset";
}

TEST_F(FindFlowTest, ImportMatchesTheScreensDevices)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string resultPath = dir.path().toStdString() + "/result.xml";
    // The first case has only an unknown serial and is refused, staying at step 2. The second
    // mixes devices 0 and 2 with the unknown one; the unknown one is passed over and the count is
    // 2.
    const struct {
        std::map<std::string, std::string> codes;
        const char* refusal; // null: step 3 with the count
        int count;
    } cases[] = {
        {{{"NOSUCHSERIAL", "00000000"}}, "Can't find devices of the same serial number.", 0},
        {{{owner->devices[0].serial, "00000000"}, {owner->devices[2].serial, "11111111"}, {"NOSUCHSERIAL", "2"}},
         nullptr,
         2},
    };
    // Each case reuses one owner and one result path. InitImportStep and show put the wizard back
    // at its import step with a visible Next button, which ClickWizard requires.
    for (const auto& c : cases) {
        ASSERT_TRUE(rstsupport::WriteResult(resultPath, c.codes, "2026-12-10T09:30:00"));
        owner->xmlDlg->InitImportStep();
        Window(owner->xmlDlg->GetDialog())->show();
        owner->xmlDlg->SetPathForTest(QString::fromStdString(resultPath).toStdWString());
        ClickWizard(CFindPasswordXmlDlg::ID_NEXT);
        // Take empties the answered texts, so each case sees only its own boxes.
        const std::vector<std::string> seen = answers.Take();
        if (c.refusal) {
            EXPECT_TRUE(Saw(seen, c.refusal));
            EXPECT_EQ(owner->xmlDlg->GetStep(), 2);
        } else {
            EXPECT_TRUE(seen.empty());
            EXPECT_EQ(owner->xmlDlg->GetStep(), 3);
            EXPECT_EQ(Narrow(owner->xmlDlg->GetTipText()), "You have chosen 2 devices");
            EXPECT_EQ(owner->engine->GetDevices().size(), 2u);
        }
    }
    // The wizard was shown by hand, so it is hidden by hand before the owner goes.
    Window(owner->xmlDlg->GetDialog())->hide();
}

} // namespace
