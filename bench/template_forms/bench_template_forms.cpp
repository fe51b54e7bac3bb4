// The template page builds its four kind forms at every start-up. This times creating the
// four forms (under the program's style sheet, shown, until placed and painted) against
// creating the same numbers of plain Qt combo boxes (with as many entries), sliders, labels,
// line edits, check boxes and time edits in a plain scroll area under the same style sheet.
// Both sides run once unmeasured, then take turns; prints the median of each and the ratio.
//
//   bench_template_forms [rounds=7] [forms-first|plain-first]
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollArea>
#include <QTimeEdit>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "TemplateFormKit.h"

using namespace tplform;

namespace {

// What one form is made of, counted on a real form.
struct Census {
    std::vector<int> comboEntries;
    int sliders = 0, labels = 0, edits = 0, checks = 0, times = 0;
};

Census Count(QWidget* root)
{
    Census c;
    for (QComboBox* box : root->findChildren<QComboBox*>())
        c.comboEntries.push_back(box->count());
    c.sliders = root->findChildren<QSlider*>().size();
    // The framework's statics and the sliders' own value labels (all QLabel).
    c.labels = root->findChildren<QLabel*>().size();
    c.edits = root->findChildren<QLineEdit*>().size();
    c.checks = root->findChildren<QAbstractButton*>().size();
    c.times = root->findChildren<QDateTimeEdit*>().size();
    // A time edit's own line edit is not one of the form's edits.
    c.edits -= c.times;
    return c;
}

double Time(const std::function<void()>& fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    QApplication::processEvents();
    return t.nsecsElapsed() / 1e6;
}

double RunForms()
{
    std::vector<std::unique_ptr<ShownForm>> forms;
    const double ms = Time([&] {
        for (int kind = 0; kind < KIND_COUNT; ++kind)
            forms.push_back(std::make_unique<ShownForm>(kind));
    });
    forms.clear();
    QApplication::processEvents();
    return ms;
}

double RunPlain(const Census& census)
{
    std::vector<std::unique_ptr<QWidget>> windows;
    const double ms = Time([&] {
        for (int kind = 0; kind < KIND_COUNT; ++kind) {
            auto window = std::make_unique<QWidget>();
            window->resize(1000, 420);
            auto* area = new QScrollArea(window.get());
            area->setGeometry(8, 0, 912, 388);
            auto* sheet = new QWidget;
            sheet->setMinimumSize(800, 850);
            area->setWidget(sheet);
            int n = 0;
            auto place = [&](QWidget* w) {
                w->setGeometry(20 + (n % 2) * 414, 25 + (n / 2) * 32 % 800, 150, 22);
                ++n;
            };
            for (int entries : census.comboEntries) {
                auto* box = new QComboBox(sheet);
                for (int i = 0; i < entries; ++i)
                    box->addItem(QString("Entry %1").arg(i));
                place(box);
            }
            for (int i = 0; i < census.sliders; ++i) {
                auto* s = new QSlider(Qt::Horizontal, sheet);
                s->setRange(0, 100);
                place(s);
            }
            for (int i = 0; i < census.labels; ++i)
                place(new QLabel(QString("Caption %1").arg(i), sheet));
            for (int i = 0; i < census.edits; ++i)
                place(new QLineEdit(sheet));
            for (int i = 0; i < census.checks; ++i)
                place(new QCheckBox(sheet));
            for (int i = 0; i < census.times; ++i)
                place(new QTimeEdit(sheet));
            window->show();
            windows.push_back(std::move(window));
        }
    });
    windows.clear();
    QApplication::processEvents();
    return ms;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const bool plainFirst = argc > 2 && std::strcmp(argv[2], "plain-first") == 0;
    App app(0, argc, argv);

    Census census;
    {
        ShownForm probe(IPC);
        census = Count(W(probe.form->GetView()));
    }
    std::printf("per form: %zu combo boxes, %d sliders, %d labels, %d edits, %d check boxes, %d time edits\n",
                census.comboEntries.size(), census.sliders, census.labels, census.edits, census.checks, census.times);

    // Warm-up of both sides: fonts, style sheet rules, images, allocator.
    RunForms();
    RunPlain(census);
    std::vector<double> forms, plain;
    for (int r = 0; r < rounds; ++r) {
        if (plainFirst) {
            plain.push_back(RunPlain(census));
            forms.push_back(RunForms());
        } else {
            forms.push_back(RunForms());
            plain.push_back(RunPlain(census));
        }
    }
    const double f = Median(forms), p = Median(plain);
    std::printf("four kind forms:        %8.1f ms (median of %d)\n", f, rounds);
    std::printf("plain Qt, same widgets: %8.1f ms\n", p);
    std::printf("ratio forms / plain:    %8.2f\n", p > 0 ? f / p : 0.0);
    return 0;
}
