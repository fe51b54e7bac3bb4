// Scene "rowbuttons": the buttons inside the rows. The recorders at .2 and .3 keep other
// passwords than the one the program logs in with, so their checks fail: the Result button
// of .3 tells why, its Refresh asks for an account in the Login dialog (a name with a blank
// is refused), and the right account checks it again, after which it offers its package; .2
// gets its account the same way. The package download of .3 is started and stopped from its
// own DownLoad button (with the wait box), and once its package is in the download folder it
// is upgraded from its own Upgrade button.
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <string>

#include "CloudDemoScenes.h"
#include "CloudUpgradeUILogic.h"
#include "SFListTree.h"
#include "common/LangText.h"
#include "common/ListPageKit.h"
#include "search/DeviceListUILogic.h"
#include "service.h"

namespace {

using namespace clouddemo;

// The row showing ip; -1 when none does.
int RowOf(CSFListCtrl* rows, const std::string& ip)
{
    for (int row = 0; row < rows->GetItemCount(); ++row)
        if (ListCellUtf8(rows, row, Page::COL_IP, 63) == ip)
            return row;
    return -1;
}

std::string Cell(CSFListCtrl* rows, int row, int col)
{
    return row < 0 ? std::string() : ListCellUtf8(rows, row, col, 63);
}

void Run(Context& c)
{
    // The fleet's address block: the first row's IP without its last number.
    const std::string first = c.page->GetDevices().empty() ? std::string()
                                                            : c.page->GetDevices()[0].stuSearchInfo.szIP;
    const std::string block = first.substr(0, first.rfind('.') + 1);
    const std::string wrong = block + "2", other = block + "3";
    const int rowWrong = RowOf(c.rows, wrong), rowOther = RowOf(c.rows, other);
    if (rowWrong < 0 || rowOther < 0) {
        std::printf("the recorders at %s and %s are not listed\n", wrong.c_str(), other.c_str());
        return;
    }
    // A row button's click as the list reports it; returns once its windows are answered.
    auto click = [&](unsigned id, int row, const char* what) {
        std::printf("%s\n", what);
        QTimer::singleShot(0, [&c, id, row] { c.page->OnButton(int(id), row); });
        demokit::Wait(c.stepMs);
        demokit::Wait(60000, [] { return QApplication::activeModalWidget() == nullptr; });
    };
    // The result dialog has only its close box, which the answerer leaves: closed by Esc
    // once it has been seen.
    auto closeResultLater = [&] {
        QTimer::singleShot(2 * c.stepMs + 500, [] {
            if (QWidget* w = QApplication::activeModalWidget())
                QTest::keyClick(w, Qt::Key_Escape);
        });
    };
    auto checked = [&](int row) {
        const std::string checking = QString::fromWCharArray(GetLangText(L"checking...")).toStdString();
        return demokit::Wait(30000, [&] { return Cell(c.rows, row, Page::COL_CHECKSTATE) != checking; });
    };

    // The recorder at .2 gets a password that fits the Login dialog's 16 characters.
    Json::Value set;
    set["cmd"] = "set";
    set["device"] = 1;
    set["state"]["users"][0]["user"] = "admin";
    set["state"]["users"][0]["password"] = "harbor-2";
    if (!c.demo.emulator.Control(set)["ok"].asBool())
        std::printf("the recorder at .2 keeps its password\n");
    std::printf("1. both recorders checked with the program's account\n");
    for (int row = 0; row < c.rows->GetItemCount(); ++row)
        c.rows->SetCheck(row, row == rowWrong || row == rowOther ? 1 : 0);
    c.press(&Page::OnBtnCheckRefrush, "   CheckRefrush");
    demokit::Wait(30000, [&] { return c.page->IsChecking() == 0; });
    std::printf("   %s: \"%s\", %s: \"%s\"\n", wrong.c_str(), Cell(c.rows, rowWrong, Page::COL_CHECKSTATE).c_str(),
                other.c_str(), Cell(c.rows, rowOther, Page::COL_CHECKSTATE).c_str());
    c.step("   both show check failed with their Result and Refresh buttons");

    closeResultLater();
    click(Page::ID_ROW_CHECK_RESULT, rowOther, "2. the Result button of .3: why its check failed");

    // The Login dialog's runs: a name with a blank first, then the right account.
    struct Account {
        const char* user;
        const char* password;
    };
    std::vector<Account> accounts = {{"demo admin", "x"}, {"admin", "wexol"}};
    const auto shoot = c.answers.onBox;
    c.answers.onBox = [&](QWidget* box, const std::string& labels) {
        if (labels.rfind(QString::fromWCharArray(GetLangText(L"Login")).toStdString() + "|", 0) == 0
            && !accounts.empty()) {
            cloudtest::TypeLoginAccount(box, accounts.front().user, accounts.front().password);
            accounts.erase(accounts.begin());
        }
        shoot(box, labels);
    };
    click(Page::ID_ROW_REFRESH, rowOther,
          "3. Refresh on .3: the Login dialog; a name with a blank is refused, then the right account");
    checked(rowOther);
    c.step(("   .3 checked again with the typed account, it offers \""
            + Cell(c.rows, rowOther, Page::COL_CHECKSTATE) + "\"")
               .c_str());

    accounts = {{"admin", "harbor-2"}};
    click(Page::ID_ROW_REFRESH, rowWrong, "4. Refresh on .2 with its account");
    checked(rowWrong);
    c.answers.onBox = shoot;
    c.step(("   .2: \"" + Cell(c.rows, rowWrong, Page::COL_CHECKSTATE) + "\"").c_str());

    click(Page::ID_ROW_DOWNLOAD, rowOther, "5. DownLoad on .3: its package download runs (served slowly)");
    demokit::Wait(20000, [&] { return c.page->GetDevices().size() > 0 && c.logic->GetDownloadList().size() == 1
                                   && c.logic->GetDownloadList()[0].lDownloadHandle > 1; });
    demokit::Wait(3000);
    c.step("   the row downloading: Stop and its progress");
    std::printf("6. Stop on .3: the wait box until the download has stopped\n");
    QTimer::singleShot(0, [&c, rowOther] { c.page->OnButton(Page::ID_ROW_DOWNLOAD, rowOther); });
    demokit::Wait(600);
    if (QWidget* wait = QApplication::activeModalWidget())
        c.shots(wait);
    demokit::Wait(60000, [] { return QApplication::activeModalWidget() == nullptr; });
    c.step("   the download stopped");

    // The package put in the download folder as a finished download leaves it.
    const std::string package = c.page->GetDevices().empty() ? std::string() : [&] {
        for (const DEVICE_INFO& d : c.page->GetDevices())
            if (std::string(d.stuSearchInfo.szIP) == other)
                return std::string(d.szCloudPackageFile);
        return std::string();
    }();
    const std::string target = c.downloads + "/" + package;
    std::remove(target.c_str());
    if (package.empty() || std::rename(c.firmware.c_str(), target.c_str()) != 0) {
        std::printf("   no package to put in place (%s)\n", package.c_str());
        return;
    }
    click(Page::ID_ROW_DOWNLOAD, rowOther, "7. DownLoad on .3 again: its package is already there");
    demokit::Wait(5000, [&] { return c.logic->IsDownloading() == 0; });
    c.step("   .3 downloaded: finish and its Upgrade button");

    click(Page::ID_ROW_UPGRADE, rowOther, "8. Upgrade on .3");
    demokit::Wait(3000);
    c.step("   .3 upgrading: Stop and its progress");
    demokit::Wait(120000, [&] { return c.logic->IsUpgrading() == 0 && c.logic->IsStopPending() == 0; });
    c.step("   .3 upgraded: its result button");
    closeResultLater();
    click(Page::ID_ROW_UPGRADE_RESULT, rowOther, "9. the result button of .3");
}

const SceneAdd kScene("rowbuttons", Run);

} // namespace
