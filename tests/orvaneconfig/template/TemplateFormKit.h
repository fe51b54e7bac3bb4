// What the kind-form tests, the demo and the benchmark share: the application with the
// program's skin and style sheet, a host window for the forms, the four kinds by number,
// and the user's actions on the SF controls (keys on lists, clicks on check boxes, a drag
// of a slider's handle, typing and Enter in an edit).
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <string>

#include "TemplateFormHost.h"
#include "TemplateKindForms.h"
#include "backend/SFQtProcess.h"
#include "common/LangText.h"
#include "controls/SFQTStatic.h"

namespace tplform {

// The application as the program sets it up: skin beside the binary, its style sheet, the
// language of lang (0 English, 1 German).
struct App {
    explicit App(int lang = 0, int argcIn = 1, char** argvIn = nullptr)
        : argc(argcIn), app(argc, argvIn ? argvIn : argv)
    {
        g_nLangIndex = lang;
        SFSetApplication(&app);
        SFSetSkinPath(SFGetAppPath() + L"/Skin/");
        SFLoadStyleSheet(SFGetAppPath() + L"/Style.css");
    }
    ~App() { SFSetApplication(nullptr); }
    int argc;
    char name[8] = "tplform";
    char* argv[2] = {name, nullptr};
    QApplication app;
};

// The manager tab's stand-in: a window for the forms and a name box's text.
class Host : public ITemplateFormHost {
public:
    void* GetFormParentWnd() override { return &window; }
    void GetTemplateName(wchar_t* text, int size) override
    {
        if (size <= 0)
            return;
        const size_t n = std::min(name.size(), size_t(size - 1));
        name.copy(text, n);
        text[n] = L'\0';
    }
    QWidget window;
    std::wstring name;
};

enum Kind { IPC, NVR, DVR, SD, KIND_COUNT };
inline const char* KindName(int kind)
{
    static const char* const names[KIND_COUNT] = {"IPC", "NVR", "DVR", "SD"};
    return names[kind];
}

inline std::shared_ptr<CTemplateKindForm> MakeForm(int kind, const std::shared_ptr<Host>& host)
{
    switch (kind) {
    case IPC:
        return CTemplateIPCEventImp::Create(host);
    case NVR:
        return CTemplateNVREventImp::Create(host);
    case DVR:
        return CTemplateDVREventImp::Create(host);
    default:
        return CTemplateSDEventImp::Create(host);
    }
}

// A form of the kind shown as the manager shows it: its view at 930 x 400 in a shown window.
struct ShownForm {
    explicit ShownForm(int kind) : host(std::make_shared<Host>())
    {
        host->window.resize(1000, 420);
        form = MakeForm(kind, host);
        form->GetView()->MoveWindow(0, 0, 930, 400);
        form->GetView()->ShowWindow(1);
        host->window.show();
        QApplication::processEvents();
    }
    ~ShownForm()
    {
        form.reset();
        host.reset();
    }
    const TemplateFormControls& C() const { return form->Controls(); }

    std::shared_ptr<Host> host;
    std::shared_ptr<CTemplateKindForm> form;
};

template <class Ctrl> QWidget* W(Ctrl* ctrl)
{
    return dynamic_cast<QWidget*>(ctrl);
}

template <class Ctrl> bool Shown(Ctrl* ctrl)
{
    QWidget* w = W(ctrl);
    return w && !w->isHidden();
}

template <class Ctrl> bool Enabled(Ctrl* ctrl)
{
    QWidget* w = W(ctrl);
    return w && w->isEnabled();
}

inline QColor TextColour(CSFStatic* label)
{
    auto* s = dynamic_cast<CSFQTStatic*>(label);
    return s ? s->TextColour() : QColor();
}
inline bool Grey(CSFStatic* label)
{
    return TextColour(label) == QColor(128, 128, 128);
}
inline bool Black(CSFStatic* label)
{
    return TextColour(label) == QColor(0, 0, 0);
}

inline std::wstring Text(CSFStatic* label)
{
    wchar_t text[128] = {0};
    label->GetStaticText(text, 127);
    return text;
}

inline std::wstring Text(CSFEditCtrl* edit)
{
    auto* e = dynamic_cast<QLineEdit*>(edit);
    return e ? e->text().toStdWString() : std::wstring();
}

// The user picks entry index of a list in its popup with the keyboard: F4 opens it, the
// arrows move the highlight (nothing is selected on the way), Enter takes the entry. A
// disabled list takes no keys.
inline void Choose(CSFComboBox* list, int index)
{
    auto* box = dynamic_cast<QComboBox*>(list);
    if (!box)
        return;
    QTest::keyClick(box, Qt::Key_F4);
    QAbstractItemView* view = box->view();
    if (!view->isVisible())
        return;
    for (int guard = 0; guard < 100 && view->currentIndex().row() != index; ++guard)
        QTest::keyClick(view, view->currentIndex().row() < index ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Return);
}

// The user clicks the middle of a control.
template <class Ctrl> void Click(Ctrl* ctrl)
{
    QWidget* w = W(ctrl);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
}

// The user drags a slider's handle from its left end until it shows value, then lets go.
inline bool Drag(CSFSliderCtrl* slider, int value)
{
    auto* s = dynamic_cast<QSlider*>(slider);
    if (!s)
        return false;
    const int y = s->height() / 2;
    QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, QPoint(0, y));
    for (int x = 0; x < s->width() && s->value() != value; ++x) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s, &move);
    }
    const bool reached = s->value() == value;
    QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, QPoint(0, y));
    return reached;
}

// The user replaces an edit's text by typing text, then presses Enter.
inline void Type(CSFEditCtrl* edit, const char* text)
{
    auto* e = dynamic_cast<QLineEdit*>(edit);
    if (!e)
        return;
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
    QTest::keyClick(e, Qt::Key_Return);
}

} // namespace tplform
