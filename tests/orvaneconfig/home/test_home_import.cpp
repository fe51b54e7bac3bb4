// The home page's Import and Export of the device-list file, after the file chooser:
// what is imported and what the closing message says.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../search/file_limit.h"
#include "../search/search_test_util.h"
#include "SFListTestKit.h"
#include "SFListTree.h"
#include "SFWindow.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"
#include "home/SearchDevEventImp.h"
#include "search/DeviceListCsv.h"
#include "search/DeviceListUILogic.h"
#include "home_test_kit.h"
#include "lists/SFQTListCtrl.h"
#include "controls/SFQTRadioBox.h"

using namespace searchtest;
using hometest::AnswerNextModal;
using hometest::App;
using hometest::HomeScreens;

namespace {

// The ten columns, in the order Row fills them.
const char* const kHeader = "Type,Model,IP,Port,MAC,Serial No.,Version,Subnet Mask,Gateway,Initial Status";

std::string Row(int i, const char* port = "37777", const char* status = "Initialized", const char* model = "ZQ-100")
{
    return std::string("IPC,") + model + ",10.9.0." + std::to_string(i) + "," + port + ",02:5a:00:00:00:" +
           (i < 10 ? "0" : "") + std::to_string(i) + ",ZQSN" + std::to_string(i) + ",1.0,255.0.0.0,10.9.0.254," +
           status;
}

class HomeImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        page = hometest::ShowPage(window, host, screens);
    }
    void TearDown() override { page.reset(); }
    std::string Path(const char* name) { return QDir(dir.path()).filePath(name).toStdString(); }
    void WriteFile(const std::string& path, const std::string& text)
    {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(text.data(), qint64(text.size())), qint64(text.size()));
    }
    std::string ReadFile(const std::string& path)
    {
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll().toStdString();
    }
    // Runs an action that ends with one message box (an import shows it after its last
    // slice) and returns that box's texts. Waits while rows keep coming (a long import
    // on a loaded machine); 20 s without a new row or the box is a hang.
    std::string Answer(const std::function<void()>& action)
    {
        std::vector<std::string> texts;
        // The answerer is armed before the action, so a box shown while the action is still
        // running is caught.
        AnswerNextModal(&texts);
        action();
        QElapsedTimer waited;
        waited.start();
        int rows = Rows();
        // Each new row restarts the 20 s clock, so a long import is judged on its progress rather
        // than its total time.
        while (texts.empty() && waited.elapsed() < 20000) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (Rows() != rows) {
                rows = Rows();
                waited.restart();
            }
        }
        // One more pass lets work posted just before the box was closed run before the checks.
        QApplication::processEvents();
        EXPECT_EQ(texts.size(), 1u);
        EXPECT_FALSE(page->IsImporting());
        return texts.empty() ? std::string() : texts[0];
    }
    // A file of that many distinct devices.
    std::string LongFile(int rows)
    {
        std::string text = std::string(kHeader) + "\n";
        for (int i = 0; i < rows; ++i) {
            char line[160];
            snprintf(line, sizeof line, "IPC,ZQ-100,10.8.%d.%d,37777,02:5a:00:00:%02x:%02x,ZQSN%d,1.0,m,g,Initialized\n",
                     i / 250, i % 250 + 1, i / 256, i % 256, i);
            text += line;
        }
        std::string path = Path("long.csv");
        WriteFile(path, text);
        return path;
    }
    void Empty()
    {
        // The logic's list is cleared before the page is reset, so the page redraws from an empty
        // list.
        host->logic->GetDeviceList().clear();
        page->ResetDeviceList();
    }
    int Rows() { return page->GetListCtrl()->GetItemCount(); }
    // Ticks every row with the header check box, as a user does.
    void TickAll()
    {
        // The header box is pressed and released, as a user does. Checked count equal to rows
        // means a later export covers every row.
        auto* list = dynamic_cast<CSFQTListCtrl*>(page->GetListCtrl());
        ASSERT_TRUE(list && list->CheckAllBox());
        QWidget* box = list->CheckAllBox();
        QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
        QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
        ASSERT_EQ(page->GetCheckedCount(), Rows());
    }
    std::string Cell(int row, int col) { return SFListCell(page->GetListCtrl(), row, col); }

    App app;
    TestLoop ui{ML_MAIN, 0};
    TestLoop sdk{ML_SDK, 2}; // takes the search's worker tasks and never runs them
    QTemporaryDir dir;
    QWidget window;
    std::shared_ptr<hometest::PlainHost> host = std::make_shared<hometest::PlainHost>();
    std::shared_ptr<HomeScreens> screens = std::make_shared<HomeScreens>();
    std::shared_ptr<CSearchDevEventImp> page;
};

TEST_F(HomeImportTest, ClosingMessageSaysWhatWasImported)
{
    const std::string completed = "Import device list completed.";
    const std::string nothing = "No device was imported from the file.";
    // The loop runs kMaxRows+1 times, one row over the limit.
    std::string tooMany = std::string(kHeader) + "\n";
    for (int i = 0; i <= CDeviceListCsv::kMaxRows; ++i)
        tooMany += "IPC,M,10.0.0.1,1,02:5a:00:00:00:01,S,V,m,g,Initialized\n";
    struct Case {
        const char* what;
        std::string text; // empty: no file at all
        std::string message;
        int rows;
    } cases[] = {
        {"carriage returns only", std::string(kHeader) + "\r" + Row(1) + "\r" + Row(2) + "\r", completed, 2},
        {"semicolons", std::string(kHeader) + "\n" + "IPC;ZQ-100;10.9.0.1;37777;02:5a:00:00:00:01;S;1.0;m;g;Initialized\n",
         nothing, 0},
        {"ports out of range", std::string(kHeader) + "\n" + Row(1, "0") + "\n" + Row(2, "-1") + "\n" + Row(3, "99999999999") + "\n",
         nothing, 0},
        {"one good port among bad ones", std::string(kHeader) + "\n" + Row(1, "65536") + "\n" + Row(2, "65535") + "\n",
         completed, 1},
        {"no file", "", nothing, 0},
        {"header only", std::string(kHeader) + "\r\n", nothing, 0},
        {"status of another language", std::string(kHeader) + "\n" + Row(1, "1", "Bereit") + "\n",
         completed + "The List has device lack of initialization information.", 0},
        {"too many rows", tooMany, "at most 100000 devices and 32 MB", 0},
    };
    // Each case starts from an empty list with any earlier file removed. An empty text writes no
    // file, so the import reads a missing path.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Empty();
        std::string path = Path("import.csv");
        QFile::remove(QString::fromStdString(path));
        if (!c.text.empty())
            WriteFile(path, c.text);
        std::string box = Answer([&] { page->ImportFrom(path); });
        EXPECT_NE(box.find(c.message), std::string::npos) << box;
        // A case not expecting the completion text must not show it at all.
        if (c.message.find(completed) == std::string::npos) {
            EXPECT_EQ(box.find(completed), std::string::npos) << box;
        }
        EXPECT_EQ(Rows(), c.rows);
        // The page's rows and the logic's list must agree on the count.
        EXPECT_EQ(int(host->logic->GetDeviceList().size()), c.rows);
    }
}

TEST_F(HomeImportTest, GuardedFormulaTextIsShownAsTheDeviceSentIt)
{
    std::string path = Path("guarded.csv");
    // The model cell is given a leading apostrophe before an equals sign.
    WriteFile(path, std::string(kHeader) + "\n" + Row(1, "37777", "Initialized", "'=ZQ-100") + "\n");
    Answer([&] { page->ImportFrom(path); });
    ASSERT_EQ(Rows(), 1);
    // The imported model is shown without the apostrophe, and the export at the end writes it back
    // with the apostrophe.
    EXPECT_EQ(Cell(0, CSearchDevEventImp::COL_MODEL), "=ZQ-100");
    TickAll();
    std::string out = Path("out.csv");
    EXPECT_NE(Answer([&] { page->ExportTo(out); }).find("Export device list succeed!"), std::string::npos);
    EXPECT_NE(ReadFile(out).find(",'=ZQ-100,"), std::string::npos) << ReadFile(out);
}

TEST_F(HomeImportTest, FailedExportSaysSoAndKeepsTheOldFile)
{
    std::string in = Path("in.csv");
    std::string text = std::string(kHeader) + "\n";
    for (int i = 1; i <= 60; ++i)
        text += Row(i) + "\n";
    WriteFile(in, text);
    Answer([&] { page->ImportFrom(in); });
    ASSERT_EQ(Rows(), 60);
    TickAll();

    std::string out = Path("out.csv");
    WriteFile(out, "the list of yesterday\n");
    std::string box;
    {
        // With files capped at 2000 bytes the export cannot finish. The old content has to
        // survive, and the folder must hold no file but the two.
        FileSizeLimit limit(2000); // the 60 rows need about 6 KB
        ASSERT_TRUE(limit.ok);
        box = Answer([&] { EXPECT_FALSE(page->ExportTo(out)); });
    }
    EXPECT_NE(box.find("Export device list failed!"), std::string::npos) << box;
    EXPECT_EQ(ReadFile(out), "the list of yesterday\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"in.csv", "out.csv"}));

    // With the limit's scope ended, the same export succeeds and contains the last row, ZQSN60.
    box = Answer([&] { EXPECT_TRUE(page->ExportTo(out)); });
    EXPECT_NE(box.find("Export device list succeed!"), std::string::npos) << box;
    EXPECT_NE(ReadFile(out).find("ZQSN60"), std::string::npos);
}

TEST_F(HomeImportTest, LongFileIsHandedOverInSlicesWhileTheWindowAnswers)
{
    const int rows = 3000;
    std::string path = LongFile(rows);
    std::vector<int> seen; // rows shown whenever the event loop came round
    QTimer probe;
    // A zero-interval timer records the row count on each turn of the event loop. Any count
    // strictly between 0 and rows shows the rows arrived over more than one turn.
    QObject::connect(&probe, &QTimer::timeout, [&] { seen.push_back(Rows()); });
    probe.start(0);
    std::string box = Answer([&] { page->ImportFrom(path); });
    probe.stop();
    EXPECT_NE(box.find("Import device list completed."), std::string::npos) << box;
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(int(host->logic->GetDeviceList().size()), rows);
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](int n) { return n > 0 && n < rows; }))
        << "the window answered while the rows came in";
}

TEST_F(HomeImportTest, SearchStartedDuringAnImportEndsIt)
{
    std::string path = LongFile(3000);
    bool searched = false;
    QTimer probe;
    // Starts one search as soon as the first imported rows appear, while the import is still
    // running.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (!searched && Rows() > 0) {
            searched = true;
            host->logic->StartSearch(SF_SEARCH_IPRANGE, 1, "127.0.0.1");
        }
    });
    probe.start(0);
    std::vector<std::string> texts;
    AnswerNextModal(&texts);
    page->ImportFrom(path);
    QElapsedTimer waited;
    waited.start();
    // Waits up to 20 s for the import to end. The 50 ms after it lets any late slice arrive, so an
    // empty list proves none came after the search.
    while (page->IsImporting() && waited.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qWait(50);
    probe.stop();
    ASSERT_TRUE(searched);
    EXPECT_FALSE(page->IsImporting());
    EXPECT_EQ(Rows(), 0) << "the search emptied the list and no older row came after";
    EXPECT_TRUE(host->logic->GetDeviceList().empty());
    EXPECT_TRUE(texts.empty()) << "no closing message for an import the search replaced";
}

TEST(HomeImportGerman, MessagesHaveGermanTexts)
{
    App app;
    // Loads language file 1 from the application path. Each key, including its %1 and %2
    // placeholders, must map to the given German text.
    CLangTextTable german([] { return LangFilePath(SFGetAppPath(), 1); });
    struct Case {
        const wchar_t* key;
        const char* german;
    } cases[] = {
        {L"No device was imported from the file.", "Aus der Datei wurde kein Gerät importiert."},
        {L"The file is too large to import: at most %1 devices and %2 MB.",
         "Die Datei ist zu groß für den Import: höchstens %1 Geräte und %2 MB."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QString::fromWCharArray(german.Lookup(c.key)).toStdString(), c.german);
    EXPECT_TRUE(german.IsLoaded());
}

} // namespace
