// The shipped texts as the windows show them, in English and in German. Where the program
// counts devices (the top bar, the home, upgrade and password pages' ticked rows, the
// activation wizard's pages) a count of one takes the singular of its noun; and no German
// window shows an English word: every word of a German window's texts, its choosers'
// filters included, is one the German language file uses. What windows show of devices
// (list cells, paths, addresses) and abbreviations in capitals are left out.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DevInitUILogic.h"
#include "FrameTestKit.h"
#include "InitDevEventImp.h"
#include "InitDevResultEventImp.h"
#include "PwdResetEventImp.h"
#include "SFListTestKit.h"
#include "SFWindow.h"
#include "SearchDevUninitEventImp.h"
#include "TemplateEventImp.h"
#include "TemplateUsingEventImp.h"
#include "TemplateWriter.h"
#include "TestApp.h"
#include "UpgradeEventImp.h"
#include "controls/SFQTRadioBox.h"
#include "home/SearchDevEventImp.h"
#include "qxnetsdk.h"
#include "search/DeviceListUILogic.h"
#include "toolbar/ToolBarEventImp.h"

namespace {

// Nouns in the plural, which a count of one never takes.
const std::set<QString> kPlurals = {"devices",   "geräte",   "geräten", "channels", "kanäle",  "files",  "dateien",
                                    "templates", "vorlagen", "seconds", "sekunden", "minutes", "minuten"};

// The texts a window shows its user, as lines: the labels of one parent side by side on
// one row (a count and its noun are two labels) joined left to right.
std::vector<QString> LabelLines(QWidget* window)
{
    std::map<QWidget*, std::vector<QLabel*>> byParent;
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->isVisibleTo(window) && !l->text().trimmed().isEmpty())
            byParent[l->parentWidget()].push_back(l);
    std::vector<QString> lines;
    for (auto& [parent, labels] : byParent) {
        std::sort(labels.begin(), labels.end(),
                  [](QLabel* a, QLabel* b) { return a->geometry().center().y() < b->geometry().center().y(); });
        for (size_t i = 0; i < labels.size();) {
            std::vector<QLabel*> row = {labels[i]};
            const int middle = labels[i]->geometry().center().y();
            for (++i; i < labels.size() && labels[i]->geometry().center().y() - middle <= 10; ++i)
                row.push_back(labels[i]);
            std::sort(row.begin(), row.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
            QStringList parts;
            for (QLabel* l : row)
                parts << l->text().trimmed();
            lines.push_back(parts.join(' '));
        }
    }
    return lines;
}

// A count of one before a plural noun ("1 Geräte ausgewählt"); empty when none.
QString OneWithPlural(const QString& line)
{
    static const QRegularExpression one(R"((?:^|[^\d.,:/])1\s+(\p{L}+))");
    for (auto it = one.globalMatch(line); it.hasNext();) {
        const QString noun = it.next().captured(1).toLower();
        if (kPlurals.count(noun))
            return noun;
    }
    return QString();
}

// Every text the window shows of the program's own: labels, buttons, the items of its
// combo boxes and the titles of its lists' headers (not their cells).
QStringList ShownTexts(QWidget* window)
{
    QStringList texts;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window))
            continue;
        if (auto* l = qobject_cast<QLabel*>(w))
            texts << l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            texts << b->text();
        else if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                texts << c->itemText(i);
        else if (auto* h = qobject_cast<QHeaderView*>(w))
            for (int i = 0; h->model() && i < h->count(); ++i)
                texts << h->model()->headerData(i, h->orientation()).toString();
    }
    return texts;
}

// The words of the German language file's texts, in lower case.
std::set<QString> GermanWords()
{
    std::set<QString> words;
    tinyxml2::XMLDocument doc;
    const std::string file = QCoreApplication::applicationDirPath().toStdString() + "/Lang/Lang_1.xml";
    if (doc.LoadFile(file.c_str()) != tinyxml2::XML_SUCCESS || !doc.RootElement())
        return words;
    static const QRegularExpression word(R"(\p{L}+)");
    for (auto* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement())
        for (auto it = word.globalMatch(QString::fromUtf8(e->Attribute("value") ? e->Attribute("value") : ""));
             it.hasNext();)
            words.insert(it.next().captured().toLower());
    return words;
}

// The words of text that the German file never uses; paths, addresses, versions,
// abbreviations in capitals and a word cut short with "..." left out.
QStringList ForeignWords(const QString& text, const std::set<QString>& german)
{
    static const QRegularExpression word(R"(\p{L}+)");
    QStringList foreign;
    for (const QString& token : text.split(QRegularExpression(R"(\s+)"), Qt::SkipEmptyParts)) {
        if (token.contains('/') || token.contains('\\') || QRegularExpression(R"(\w[.:@]\w)").match(token).hasMatch())
            continue;
        // The end of a word cut for the room ("Geräte au…") is no word.
        const bool cut = token.endsWith(QChar(0x2026)) || token.endsWith("...");
        for (auto it = word.globalMatch(token); it.hasNext();) {
            const QString w = it.next().captured();
            if (w.size() < 2 || w == w.toUpper() || german.count(w.toLower()) || (cut && !it.hasNext()))
                continue;
            foreign << w;
        }
    }
    return foreign;
}

// The main frame in one language, shown.
class ScreensInLanguage : public ::testing::Test {
protected:
    void Start(int language)
    {
        static TestApp* app = new TestApp;
        (void)app;
        // Debian's default font as a real display gives it (offscreen would give 12 pt).
        QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
        PrepareShell();
        // The language table loads once per process: one language per run (ctest runs
        // each test alone).
        g_nLangIndex = language;
        if (QString::fromWCharArray(GetLangText(L"Attention")) != (language == 1 ? "Achtung" : "Attention"))
            GTEST_SKIP() << "this process already shows the other language";
        m_frame = CMainFrameEventImp::Create();
        m_main = static_cast<QWidget*>(m_frame->GetUIWnd());
        ASSERT_TRUE(m_main);
        m_main->show();
        ASSERT_TRUE(PumpUntil([&] { return !m_frame->GetDeviceListUILogic()->IsSearching(); }, 15000));
    }
    void TearDown() override
    {
        if (m_frame)
            QXNet_Cleanup();
        m_frame.reset();
    }

    // Device n as a search brings it to the list.
    DEVICE_INFO_PTR Find(int n)
    {
        std::shared_ptr<CDeviceListUILogic> list = m_frame->GetDeviceListUILogic();
        DEVICE_INFO_PTR d = MakeFoundDevice(n);
        d->bySearchNo = list->GetSearchNo();
        // A broadcast's answer of a device that resets its password by security code: the
        // password page lists it and lets it be ticked.
        d->nSearchSource = 1;
        d->stuSearchInfo.byInitStatus |= 0x80;
        d->stuSearchInfo.byPwdResetWay = 0x04;
        d->stuSearchInfo.byPwdResetAbility = 1;
        list->Task_InsertDevice(d);
        PumpFor(50);
        return d;
    }
    void Tick(CSFListCtrl* list, int row)
    {
        ASSERT_TRUE(PumpUntil([&] { return list->GetItemCount() > row; }, 5000)) << list->GetItemCount();
        CSFQTRadioBox* box = SFListRowCheck(list, row);
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
        PumpFor(20);
    }
    // The page's count of one shown, and no line of it with a count of one before a plural
    // noun.
    template <class Page> void ExpectSingular(const std::shared_ptr<Page>& page, const char* where)
    {
        ExpectSingular(static_cast<QWidget*>(page->GetUIWnd()), where);
    }
    void ExpectSingular(QWidget* window, const char* where)
    {
        ASSERT_NE(window, nullptr) << where;
        bool counted = false;
        for (const QString& line : LabelLines(window)) {
            counted = counted || QRegularExpression(R"((?:^|\s)1\s+\p{L})").match(line).hasMatch();
            EXPECT_TRUE(OneWithPlural(line).isEmpty()) << where << ": \"" << line.toStdString() << "\"";
        }
        EXPECT_TRUE(counted) << where << ": no count of one shown";
    }

    std::shared_ptr<CMainFrameEventImp> m_frame;
    QWidget* m_main = nullptr;
};

class CountsInLanguage : public ScreensInLanguage, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override { Start(GetParam()); }
};

class GermanScreens : public ScreensInLanguage {
protected:
    void SetUp() override { Start(1); }
};

TEST_P(CountsInLanguage, CountOfOneTakesTheSingular)
{
    // One device found, ticked on each page that counts ticked rows.
    Find(1);
    ExpectSingular(m_frame->GetToolBarEventImp(), "top bar");
    m_frame->SwitchPage(CMainFrameEventImp::PAGE_HOME);
    Tick(m_frame->GetSearchDevEventImp()->GetListCtrl(), 0);
    ExpectSingular(m_frame->GetSearchDevEventImp(), "home page");
    m_frame->SwitchPage(CMainFrameEventImp::PAGE_UPGRADE);
    Tick(m_frame->GetUpgradeEventImp()->GetListCtrl(), 0);
    ExpectSingular(m_frame->GetUpgradeEventImp(), "upgrade page");
    m_frame->SwitchPage(CMainFrameEventImp::PAGE_PWDRESET);
    Tick(m_frame->GetPwdResetEventImp()->GetListCtrl(), 0);
    ExpectSingular(m_frame->GetPwdResetEventImp(), "password page");

    // The activation wizard with one device not initialised: its list, its password page
    // and its result once that device is activated.
    const DEVICE_INFO_PTR fresh = Find(5);
    std::shared_ptr<CDevInitUILogic> wizard = m_frame->GetDevInitUILogic();
    wizard->PrepareDevInit(m_main);
    wizard->AddUninitDevice(&fresh->stuSearchInfo);
    wizard->PrepareInitPage(1, 1);
    std::shared_ptr<CInitDevResultEventImp> result = wizard->GetResultPage();
    result->SetTotal(1);
    result->AddRow(&fresh->stuSearchInfo);
    result->Task_DevInit_Ret(0, 1, 1, 0);
    for (CSFDialog* dialog :
         {wizard->GetListPage()->GetDialog(), wizard->GetInitPage()->GetDialog(), result->GetDialog()}) {
        auto* window = dynamic_cast<QWidget*>(dialog);
        ASSERT_NE(window, nullptr);
        ExpectSingular(window, "activation wizard");
    }
}

TEST_F(GermanScreens, NoEnglishWordShown)
{
    const std::set<QString> german = GermanWords();
    ASSERT_GT(german.size(), 500u);
    std::map<std::string, std::set<std::string>> found; // word -> where
    auto look = [&](QWidget* window, const QString& where) {
        for (const QString& text : ShownTexts(window))
            for (const QString& w : ForeignWords(text, german))
                found[w.toStdString()].insert(where.toStdString() + ": \"" + text.toStdString() + "\"");
    };

    for (int i = 1; i <= 6; ++i)
        Find(i);
    for (int page = 0; page <= CMainFrameEventImp::PAGE_CLOUDUPGRADE; ++page) {
        m_frame->SwitchPage(page);
        PumpFor(20);
        look(m_main, QString("page %1").arg(page));
    }

    // The template application tab with a template whose settings are on and off.
    m_frame->SwitchPage(CMainFrameEventImp::PAGE_TEMPLATE);
    std::shared_ptr<CTemplateEventImp> templates = m_frame->GetTemplateEventImp();
    tagTEMPLATEINFO record = {};
    std::wcscpy(record.szName, L"Eingang");
    record.stuEncode.bMainAudioEnable = 1;
    record.stuEncode.bExtraStreamEnable = 0;
    const std::string file = QDir::tempPath().toStdString() + "/Vorlage_" + std::to_string(getpid()) + ".xml";
    ASSERT_TRUE(WriteTemplateFile(file, "IPC", record));
    // What the editor's Use does with a saved template.
    templates->GetTemplateUsing()->SetTemplatePath(file);
    templates->GetTemplateUsing()->ShowTemplateInfo(file);
    templates->ShowUsingTab(1);
    PumpFor(20);
    look(m_main, "template application");
    std::remove(file.c_str());

    // Every dialog the frame and its screens have made.
    m_frame->GetDevInitUILogic()->PrepareDevInit(m_main);
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<QDialog*>(w))
            look(d, "dialog " + (LabelLines(d).empty() ? QString() : LabelLines(d).front()));

    // The device-list chooser of Import, closed again.
    m_frame->SwitchPage(CMainFrameEventImp::PAGE_HOME);
    QStringList filters;
    OnNextModal([&](QWidget* modal) {
        if (auto* chooser = qobject_cast<QFileDialog*>(modal))
            filters = chooser->nameFilters();
        static_cast<QDialog*>(modal)->reject();
    });
    const QString importText = QString::fromWCharArray(GetLangText(L"    Import"));
    QAbstractButton* import = nullptr;
    for (QAbstractButton* b : m_main->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->text() == importText)
            import = b;
    ASSERT_NE(import, nullptr);
    QTest::mouseClick(import, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return !filters.isEmpty(); }, 5000)) << "no chooser";
    for (const QString& filter : filters)
        for (const QString& w : ForeignWords(filter, german))
            found[w.toStdString()].insert("device-list chooser: \"" + filter.toStdString() + "\"");

    for (const auto& [word, where] : found)
        ADD_FAILURE() << "English \"" << word << "\" in " << *where.begin() << (where.size() > 1 ? " and more" : "");
}

INSTANTIATE_TEST_SUITE_P(Languages, CountsInLanguage, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "English" : "German");
                         });

} // namespace
