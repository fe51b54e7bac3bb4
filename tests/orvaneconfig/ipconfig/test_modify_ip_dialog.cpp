// The IP modification dialog offscreen, driven by keys and clicks: its checks of the
// entered values and what it hands to the page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QRadioButton>
#include <QWidget>

#include <string>
#include <vector>

#include "ModifyIPFileDlg.h"
#include "SFControl.h"
#include "SFWindow.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"
#include "modal_script.h"

using modaltest::App;
using modaltest::Contains;
using modaltest::ModalScript;

namespace {

class Page : public IModifyIPPage {
public:
    CSFListCtrl* GetListCtrl() const override { return nullptr; }
    void* GetModifyIPParentWnd() const override { return window; }
    void EnableHeaderSort(bool) override {}
    void StopDeviceSearch() override {}
    void OnModifyIPStopped() override {}
    void StartModifyIP(std::string address, std::string mask, std::string gateway, int same, int dhcp) override
    {
        calls.push_back({address, mask, gateway, same, dhcp});
    }
    struct Call {
        std::string address, mask, gateway;
        int same, dhcp;
    };
    std::vector<Call> calls;
    QWidget* window = nullptr;
};

uint32_t Ip(const char* text)
{
    unsigned a, b, c, d;
    sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d);
    return (a << 24) | (b << 16) | (c << 8) | d;
}

std::string Read(CSFIPAddressCtrl* c)
{
    unsigned char a = 0, b = 0, x = 0, d = 0;
    // GetAddress returns how many fields are blank. With all four blank the control counts as
    // empty, and "" is returned.
    int blanks = c->GetAddress(a, b, x, d);
    if (blanks == 4)
        return "";
    return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(x) + "." + std::to_string(d);
}

class ModifyIPDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        page->window = &window;
        window.resize(800, 600);
        window.show();
        // The dialog is created only after its parent window is shown, and from the page that
        // gives it that window.
        dlg = CModifyIPFileDlg::Create(page);
        ASSERT_NE(dlg->GetDialog(), nullptr);
    }
    void TearDown() override { dlg.reset(); }
    // Fills the three controls (an empty text leaves a control blank).
    ModalScript::Step Fill(const char* address, const char* mask, const char* gateway)
    {
        // The texts are captured as raw pointers, so they must outlive the step. String literals
        // do.
        return [this, address, mask, gateway](QWidget*) {
            CSFIPAddressCtrl* controls[3] = {dlg->GetAddressCtrl(), dlg->GetMaskCtrl(), dlg->GetGatewayCtrl()};
            const char* texts[3] = {address, mask, gateway};
            for (int i = 0; i < 3; ++i) {
                controls[i]->ClearAddress();
                if (texts[i][0])
                    controls[i]->SetAddress((unsigned long)Ip(texts[i]));
            }
        };
    }
    // Runs the dialog for count devices with the script's steps.
    std::vector<std::string> Run(int count, bool single, std::vector<ModalScript::Step> steps)
    {
        // The count and mode are set before the modal run, because the checks on OK depend on
        // them.
        dlg->SetSelectedCount(count);
        dlg->SetSingleMode(single);
        ModalScript script(std::move(steps));
        // DoModalDlg blocks until the dialog closes. The script's steps run inside that modal
        // loop.
        dlg->GetDialog()->DoModalDlg();
        // Every step must have been used. A dialog that closed early, or stayed open, fails here.
        EXPECT_TRUE(script.Done());
        return script.texts;
    }
    static ModalScript::Step Then(ModalScript::Step a, ModalScript::Step b)
    {
        // Runs both steps against the same modal window, so one step can fill the fields and press
        // a key.
        return [a, b](QWidget* w) {
            a(w);
            b(w);
        };
    }

    App app;
    QWidget window;
    std::shared_ptr<Page> page = std::make_shared<Page>();
    std::shared_ptr<CModifyIPFileDlg> dlg;
};

TEST_F(ModifyIPDialogTest, StaticValuesAreCheckedBeforeTheyAreHandedOn)
{
    const auto enter = ModalScript::Press(Qt::Key_Return);
    const auto escape = ModalScript::Press(Qt::Key_Escape);
    struct Case {
        const char* name;
        int count;
        const char *address, *mask, *gateway;
        const char* message; // null: accepted
    } cases[] = {
        {"empty field", 3, "192.168.1.10", "", "192.168.1.1", "The IP address, the gateway or the mask is not valid!"},
        {"other network", 3, "192.168.1.10", "255.255.255.0", "192.168.2.1",
         "The IP address, the gateway or the mask is not match!"},
        {"ten under /24", 10, "192.168.1.250", "255.255.255.0", "192.168.1.1",
         "This network segment can only set up 6 devices"},
        {"ten under /16", 10, "192.168.1.250", "255.255.0.0", "192.168.1.1", nullptr},
        {"one row at the end of the network", 1, "192.168.1.255", "255.255.255.0", "192.168.1.1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page->calls.clear();
        std::vector<ModalScript::Step> steps = {Then(Fill(c.address, c.mask, c.gateway), enter)};
        // A refused entry needs two more keys: Return for the message box, then Escape to give up
        // on the dialog.
        if (c.message)
            steps.push_back(enter);  // the message box
        if (c.message)
            steps.push_back(escape); // the dialog again: given up
        // Single mode is used only when one device is chosen. That is how the .255 case is
        // accepted.
        std::vector<std::string> texts = Run(c.count, c.count == 1, steps);
        if (c.message) {
            EXPECT_TRUE(Contains(texts, c.message));
            EXPECT_TRUE(page->calls.empty());
        } else {
            ASSERT_EQ(page->calls.size(), 1u);
            EXPECT_EQ(page->calls[0].address, c.address);
            EXPECT_EQ(page->calls[0].mask, c.mask);
            EXPECT_EQ(page->calls[0].gateway, c.gateway);
            // Static entry hands on neither the same flag nor the DHCP flag.
            EXPECT_EQ(page->calls[0].same, 0);
            EXPECT_EQ(page->calls[0].dhcp, 0);
        }
    }
}

TEST_F(ModifyIPDialogTest, SameIpSkipsTheSegmentCheck)
{
    auto tick = [this](QWidget*) {
        auto* box = dynamic_cast<QAbstractButton*>(dlg->GetSameIpCheck());
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box, Qt::LeftButton);
    };
    // Ten devices from .250 under /24 would be refused, but with the box ticked the values are
    // handed on as entered.
    Run(10, false,
        {Then(Then(Fill("192.168.1.250", "255.255.255.0", "192.168.1.1"), tick), ModalScript::Press(Qt::Key_Return))});
    ASSERT_EQ(page->calls.size(), 1u);
    EXPECT_EQ(page->calls[0].same, 1);
    EXPECT_EQ(page->calls[0].address, "192.168.1.250");
}

TEST_F(ModifyIPDialogTest, DhcpNeedsNoAddressAndDisablesTheControls)
{
    bool disabled = false;
    auto dhcp = [this, &disabled](QWidget*) {
        auto* radio = dynamic_cast<QRadioButton*>(dlg->GetDhcpRadio());
        ASSERT_NE(radio, nullptr);
        QTest::mouseClick(radio, Qt::LeftButton);
        // Checked right after the click: the address control is disabled and the static radio has
        // lost its check.
        disabled = !dynamic_cast<QWidget*>(dlg->GetAddressCtrl())->isEnabled() && !dlg->GetStaticRadio()->GetCheck();
    };
    // All fields are left blank, yet OK is accepted once DHCP is chosen.
    Run(7, false, {Then(Then(Fill("", "", ""), dhcp), ModalScript::Press(Qt::Key_Return))});
    EXPECT_TRUE(disabled);
    ASSERT_EQ(page->calls.size(), 1u);
    EXPECT_EQ(page->calls[0].dhcp, 1);
    EXPECT_EQ(page->calls[0].address, "");
}

TEST_F(ModifyIPDialogTest, CancelEmptiesTheAddressesOkKeepsThem)
{
    Run(1, true, {Then(Fill("10.1.2.3", "255.0.0.0", "10.0.0.1"), ModalScript::Press(Qt::Key_Return))});
    EXPECT_EQ(Read(dlg->GetAddressCtrl()), "10.1.2.3");
    EXPECT_EQ(Read(dlg->GetGatewayCtrl()), "10.0.0.1");
    // Escape clears all three controls, and no second call is made.
    Run(1, true, {ModalScript::Press(Qt::Key_Escape)});
    EXPECT_EQ(Read(dlg->GetAddressCtrl()), "");
    EXPECT_EQ(Read(dlg->GetMaskCtrl()), "");
    EXPECT_EQ(Read(dlg->GetGatewayCtrl()), "");
    EXPECT_EQ(page->calls.size(), 1u);
}

TEST_F(ModifyIPDialogTest, Screenshots)
{
    // Screenshots are taken only when a shot directory is set.
    if (!modaltest::ShotsWanted())
        GTEST_SKIP() << "ORV_SHOT_DIR not set";
    modaltest::InSuiteLanguage([&](const QString& suffix) {
        std::shared_ptr<CModifyIPFileDlg> d = CModifyIPFileDlg::Create(page);
        // The dialog is shown without a modal loop, filled, and shot once for each suite language.
        d->GetDialog()->ShowWindow(1);
        d->SetSelectedCount(7);
        d->SetSingleMode(false);
        d->GetAddressCtrl()->SetAddress((unsigned long)Ip("127.10.1.250"));
        d->GetMaskCtrl()->SetAddress((unsigned long)Ip("255.0.0.0"));
        d->GetGatewayCtrl()->SetAddress((unsigned long)Ip("127.0.0.254"));
        QTest::qWait(100);
        modaltest::Shot(dynamic_cast<QWidget*>(d->GetDialog()), "modify_ip" + suffix);
        d->GetDialog()->ShowWindow(0);
    });
}

} // namespace
