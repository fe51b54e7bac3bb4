// The batch password change dialog alone, for looking at under Xvfb: "--lang 1" shows the
// German texts, "--reset" prepares it as the device-configuration screen does before a
// use, "--grab <png>" saves the window as a picture and ends the program.
#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <cstdio>

#include "ModifyPasswordDlg.h"
#include "SFControl.h"
#include "SFWindow.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"

namespace {

struct DemoOwner : IModifyPasswordDlgOwner {
    void* GetParentWnd() override { return &window; }
    QWidget window;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto arg = [&](const char* name) {
        const int at = args.indexOf(QString::fromLatin1(name));
        return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
    };
    g_nLangIndex = arg("--lang") == "1" ? 1 : 0;
    SFSetApplication(&app);
    SFSetSkinPath(SFGetAppPath() + L"/Skin/");

    auto owner = std::make_shared<DemoOwner>();
    owner->window.resize(900, 600);
    owner->window.show();
    std::shared_ptr<CModifyPasswordDlg> dlg = CModifyPasswordDlg::Create(owner);
    if (args.contains("--reset"))
        dlg->ResetInput();
    auto* window = dynamic_cast<QWidget*>(dlg->GetDialog());
    if (!window)
        return 1;
    // Typed as a user would: one refused character, so that the mark and the bars show.
    window->show();
    QTest::keyClicks(dynamic_cast<QWidget*>(dlg->GetEdit(CModifyPasswordDlg::ID_NEW_PASSWORD)), "Demo1234 ");
    QTest::qWait(200);
    const QString png = arg("--grab");
    if (!png.isEmpty()) {
        std::printf("%s %s\n", window->grab().save(png) ? "saved" : "could not save", qPrintable(png));
        dlg.reset();
        SFSetApplication(nullptr);
        return 0;
    }
    const int result = dlg->GetDialog()->DoModalDlg();
    std::printf("result %d\n", result);
    dlg.reset();
    SFSetApplication(nullptr);
    return 0;
}
