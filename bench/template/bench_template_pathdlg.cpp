// The template path dialog's OK on the GUI thread, with the template reader behind it:
// hostile files (one element of 100 000 attributes, 1.09 MB; 20 000 attributes in 200 KB;
// a FIFO named "x.xml"; a sparse 100 MB file) against a good template file. Prints, per
// file, the median of the reader's time alone and of the GUI thread's longest block (gap
// between ticks of a 1 ms timer) while the load dialog's OK checks the file and shows its
// result, the message box answered at once. For contrast, tinyxml2's own parse of the
// 20 000-attribute file, which the reader no longer reaches. Each side runs once unmeasured
// first.
//
//   QT_QPA_PLATFORM=offscreen bench_template_pathdlg [rounds=5]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <tinyxml2.h>

#include "../gui_gap.h"
#include "SFWindow.h"
#include "TemplatePathHosts.h"
#include "TemplateWriter.h"
#include "TemplateXmlReader.h"
#include "TempletOptionDlg.h"
#include "backend/SFQtProcess.h"

namespace {

class Editor : public ITemplatePathEditor {
public:
    void* GetPathDialogParent() override { return &window; }
    void LoadTemplate(std::string) override { ++loads; }
    int SaveTemplate(std::string) override { return 0; }
    void GetTemplateName(wchar_t* text, int size) override
    {
        if (size > 0)
            text[0] = L'\0';
    }
    void SetEditing(int) override {}
    QWidget window;
    int loads = 0;
};

std::string AttributesFile(int attributes)
{
    std::string text = "<IPC><VideoColor enable=\"1\"><Channel";
    for (int i = 0; i < attributes; ++i)
        text += " a" + std::to_string(i) + "=\"1\"";
    return text + "/></VideoColor><BLCMode/><DayNightMode/><Encode/><PcSyn/></IPC>";
}

bool Write(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    return f && std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fclose(f) == 0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Ms(const std::function<void()>& work)
{
    QElapsedTimer t;
    t.start();
    work();
    return t.nsecsElapsed() / 1e6;
}

// The load dialog's OK on path, its message box answered as soon as it shows: the GUI
// thread's longest block meanwhile.
double DialogGapMs(QApplication& app, CTempletOptionDlg& dlg, const std::string& path)
{
    bool done = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget())
            QTest::keyClick(box, Qt::Key_Return);
    });
    const benchgui::RunFigures f = benchgui::RunUntil(
        app,
        [&] {
            answer.start(5);
            // Once the ticker runs, so the block falls between two of its ticks.
            QTimer::singleShot(20, [&] {
                dlg.SetPath(path);
                dlg.OnBtnOK();
                done = true;
            });
        },
        [&] { return done; });
    answer.stop();
    return f.longestGapMs;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QApplication app(argc, argv);
    SFSetApplication(&app);
    SFSetSkinPath(SFGetAppPath() + L"/Skin/");

    char folder[] = "/tmp/bench_template_pathdlg_XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string dir = folder;
    const std::string good = dir + "/Lobby.xml", huge = dir + "/huge.xml", dense = dir + "/dense.xml",
                      fifo = dir + "/x.xml", sparse = dir + "/large.xml";
    tagTEMPLATEINFO record{};
    const std::string denseText = AttributesFile(20000);
    if (!WriteTemplateFile(good, "IPC", record) || !Write(huge, AttributesFile(100000)) || !Write(dense, denseText)
        || mkfifo(fifo.c_str(), 0600) != 0 || !Write(sparse, "<IPC/>") || truncate(sparse.c_str(), 100 << 20) != 0) {
        std::fprintf(stderr, "cannot write the files in %s\n", dir.c_str());
        return 1;
    }

    auto editor = std::make_shared<Editor>();
    std::shared_ptr<CTempletOptionDlg> dlg = CTempletOptionDlg::Create(editor, nullptr, CTempletOptionDlg::MODE_LOAD);
    const struct {
        const char* what;
        std::string path;
    } files[] = {
        {"good template (2 KB)", good},
        {"100 000 attributes (1.09 MB)", huge},
        {"20 000 attributes (200 KB)", dense},
        {"FIFO x.xml", fifo},
        {"sparse 100 MB", sparse},
    };
    std::printf("%-30s %12s %16s\n", "file", "reader ms", "dialog gap ms");
    for (const auto& f : files) {
        std::vector<double> reader, gap;
        for (int r = -1; r < rounds; ++r) { // round -1: unmeasured
            const double ms = Ms([&] {
                CTemplateXmlReader read(f.path);
                read.IsValidTemplate();
            });
            const double g = DialogGapMs(app, *dlg, f.path);
            if (r >= 0) {
                reader.push_back(ms);
                gap.push_back(g);
            }
        }
        std::printf("%-30s %12.3f %16.1f\n", f.what, Median(reader), Median(gap));
    }
    std::vector<double> parse;
    for (int r = -1; r < std::min(rounds, 3); ++r) {
        const double ms = Ms([&] {
            tinyxml2::XMLDocument doc;
            doc.Parse(denseText.data(), denseText.size());
        });
        if (r >= 0)
            parse.push_back(ms);
    }
    std::printf("tinyxml2's parse of the 20 000-attribute file: %.1f ms (what the bound spares)\n", Median(parse));
    std::printf("good template loaded %d times\n", editor->loads);
    dlg.reset();
    const std::string cleanup = "rm -rf '" + dir + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
