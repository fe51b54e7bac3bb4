// The four template kind forms, for looking at under Xvfb: each form as created, then with
// the rules at work (MJPG locking CBR in the main column, VBR in the extra column, WDR,
// "ByTime"), then with "Video Enable" off, then scrolled down.
//   template_demo [--lang 0|1] [--grab <folder>] [--load <template file>]
// With --grab each state is saved as <folder>/<kind>_<n>.png and the program ends.
// With --load the file is shown in the form of its kind instead (<kind>_loaded.png), and
// saved again as <file>.again.xml: loading that one shows the same form.
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>

#include <cstdio>

#include "TemplateFormKit.h"
#include "TemplateXmlReader.h"

using namespace tplform;

namespace {

QString Arg(const QStringList& args, const char* name)
{
    const int at = args.indexOf(QString::fromLatin1(name));
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

void Save(QWidget* w, const QString& png)
{
    QApplication::processEvents();
    std::printf("%s %s\n", w->grab().save(png) ? "saved" : "could not save", qPrintable(png));
}

} // namespace

int main(int argc, char* argv[])
{
    int lang = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == "--lang")
            lang = QString::fromLocal8Bit(argv[i + 1]).toInt();
    App app(lang == 1 ? 1 : 0, argc, argv);
    const QStringList args = QApplication::arguments();
    const QString folder = Arg(args, "--grab");
    // The program's font, as its start-up sets it.
    for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
        QFontDatabase::addApplicationFont(QString::fromLatin1(file));
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("Tahoma"));
    QApplication::setFont(font);
    if (!folder.isEmpty())
        QDir().mkpath(folder);

    const QString load = Arg(args, "--load");
    if (!load.isEmpty()) {
        CTemplateXmlReader reader(load.toStdString());
        tagTEMPLATEINFO record{};
        if (!reader.IsValidTemplate() || !reader.ReadTemplate(&record)) {
            std::printf("not a template: %s\n", qPrintable(load));
            return 1;
        }
        const QString kindName = QString::fromWCharArray(record.szKind);
        int kind = IPC;
        while (kind < KIND_COUNT && kindName != KindName(kind))
            ++kind;
        ShownForm f(kind < KIND_COUNT ? kind : IPC);
        f.host->name = record.szName;
        f.host->window.setWindowTitle(QString("Template %1: %2").arg(kindName, QString::fromWCharArray(record.szName)));
        f.form->SetTemplateInfo(&record);
        const std::string again = load.toStdString() + ".again.xml";
        std::printf("%s %s\n", f.form->SaveTemplateFile(again) ? "saved" : "could not save", again.c_str());
        if (!folder.isEmpty()) {
            Save(&f.host->window, folder + "/" + kindName + "_loaded.png");
            return 0;
        }
        return app.app.exec();
    }

    std::vector<std::unique_ptr<ShownForm>> forms;
    for (int kind = 0; kind < KIND_COUNT; ++kind) {
        forms.push_back(std::make_unique<ShownForm>(kind));
        ShownForm& f = *forms.back();
        f.host->window.setWindowTitle(QString("Template %1").arg(KindName(kind)));
        f.host->window.move(40 * kind, 40 * kind);
        const TemplateFormControls& c = f.C();
        const QString stem = folder + "/" + KindName(kind);
        if (!folder.isEmpty())
            Save(&f.host->window, stem + "_1.png");
        Choose(c.main.pCmbEncodeMode, TPL_ENC_MJPG);
        Choose(c.extra.pCmbBitRateControl, 1);
        Choose(c.pCmbColorMode, 1);
        Choose(c.pCmbBLCMode, 2);
        Choose(c.pCmbFileManage, 2);
        if (!folder.isEmpty())
            Save(&f.host->window, stem + "_2.png");
        Click(c.pRadVideoEnable);
        if (!folder.isEmpty())
            Save(&f.host->window, stem + "_3.png");
        if (auto* area = dynamic_cast<QScrollArea*>(c.pScrollArea))
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        if (!folder.isEmpty())
            Save(&f.host->window, stem + "_4.png");
    }
    if (folder.isEmpty())
        return app.app.exec();
    forms.clear();
    return 0;
}
