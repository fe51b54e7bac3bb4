// Demo screen: every framework control, made through its factory and skinned from
// the generated skin folder beside the program. Events are printed. With
// "--grab <png>" the screen is saved as a picture and the program ends.
#include <cstdio>
#include <string>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include "SFFactory.h"
#include "backend/SFQtProcess.h"

namespace {

// Every control on the screen is created with this visibility style.
const unsigned long kShow = SF_WS_VISIBLE;

// A single object implements every event interface, so the same sink can be handed to each
// factory. Each callback prints one line to stdout.
class DemoSink : public ISFButtonEvent,
                 public ISFCheckBoxEvent,
                 public ISFRadioBoxEvent,
                 public ISFEditCtrlEvent,
                 public ISFComboBoxEvent,
                 public ISFIPAddressCtrlEvent,
                 public ISFDateTimeCtrlEvent,
                 public ISFSliderCtrlEvent,
                 public ISFMenuEvent {
public:
    void BTN_OnClicked(int id) override
    {
        std::printf("button %d clicked\n", id);
        // menu stays null until BuildScreen assigns it as its last step. Until then, a click on
        // the menu button only prints.
        if (id == kMenuButton && menu)
            menu->Popup(QCursor::pos().x(), QCursor::pos().y());
    }
    void Check_OnCheckStateChanged(int checked, int id, POINT) override
    {
        std::printf("check box %d: %d\n", id, checked);
    }
    void RADIO_OnClicked(int checked, int id, POINT) override { std::printf("radio %d: %d\n", id, checked); }
    void EDIT_OnEnterPressed(unsigned id, wchar_t* text) override
    {
        std::printf("edit %u done: %ls\n", id, text);
    }
    void SelectChanged(int id, int index) override { std::printf("combo %d: item %d\n", id, index); }
    void EDIT_OnIPTextChange(unsigned id, wchar_t* text, unsigned field) override
    {
        std::printf("address %u field %u: %ls\n", id, field, text);
    }
    void DTN_DateTimeChange(unsigned id, _SF_SYSTEMTIME t) override
    {
        std::printf("date-time %u: %04d-%02d-%02d %02d:%02d:%02d\n", id, t.wYear, t.wMonth, t.wDay, t.wHour,
                    t.wMinute, t.wSecond);
    }
    void SF_OnSliderPos(int id, int pos) override { std::printf("slider %d: %d\n", id, pos); }
    void Menu_OnAction(int id) override { std::printf("menu action %d\n", id); }

    static constexpr int kMenuButton = 104;
    CSFMenu* menu = nullptr;
};

// Copies the names into consecutive slots starting at 0. For example, four names fill slots 0 to 3
// and the remaining slots keep their defaults.
template <class Style> Style Images(std::initializer_list<const wchar_t*> names)
{
    Style s;
    int k = 0;
    for (const wchar_t* n : names)
        s[k++] = n;
    return s;
}

// Section label of 110 x 20 pixels at (x, y). It has no sink, and its id is -1 converted to
// unsigned.
void Caption(QWidget* parent, const wchar_t* text, int x, int y)
{
    CSFStatic* s = CreateSFStatic(nullptr);
    // RECT takes left, top, right and bottom, so the width is right minus left (here 110).
    s->Create(text, kShow, RECT{x, y, x + 110, y + 20}, parent, static_cast<unsigned>(-1));
    s->SetTextColor(0x786759);
    s->SetTextAlignFlag(0x4);
}

void BuildScreen(QWidget* w, DemoSink* sink)
{
    // y is the top of the current row. Each section moves it down by 40 or 44 pixels.
    int y = 16;
    // Buttons
    Caption(w, L"Buttons", 16, y);
    ImageButtonStyle btn = Images<ImageButtonStyle>({L"btn_nor.png", L"btn_over.png", L"btn_down.png", L"btn_dis.png"});
    // Each entry holds the caption, the id, whether the button starts enabled, and the value
    // passed to SetTextAlign.
    const struct {
        const wchar_t* text;
        int id;
        bool enabled;
        unsigned align;
    } buttons[] = {{L"OK", 1, true, 0x1}, {L"Cancel", 2, true, 0x1}, {L"Disabled", 103, false, 0x1},
                   {L"A caption far too long", 105, true, 0x8001}, {L"Menu...", DemoSink::kMenuButton, true, 0x1}};
    // Each button is 72 pixels wide with a 10 pixel gap. After five buttons x is 140 + 5 * 82 =
    // 550, which is where the close button goes.
    int x = 140;
    for (const auto& b : buttons) {
        CSFButton* button = CreateSFButton(sink);
        button->SetSkin(&btn);
        button->Create(b.text, kShow, RECT{x, y, x + 72, y + 25}, w, static_cast<unsigned>(b.id));
        button->SetTextColor(0x3C3C3C);
        button->SetTextAlign(b.align);
        button->EnableWindow(b.enabled);
        button->EnableAnimation(1);
        x += 82;
    }
    ImageButtonStyle close =
        Images<ImageButtonStyle>({L"close-normal.png", L"close-hover.png", L"close-pressed.png", L"close-disabled.png"});
    CSFButton* closeButton = CreateSFButton(sink);
    closeButton->SetSkin(&close);
    // Empty text, so the close button shows only its pictures.
    closeButton->Create(L"", kShow, RECT{x, y, x + 24, y + 24}, w, 106);

    // Check boxes and radio boxes
    y += 44;
    Caption(w, L"Check / radio", 16, y);
    // Eight slots. Slots 0 to 2 are the checked pictures, 3 to 5 the unchecked ones, and 6 and 7
    // are for the disabled checked and disabled unchecked states. This matches the slot order the
    // picture tests use.
    ImageCheckBox check = Images<ImageCheckBox>({L"Select_Check.png", L"Select_Check.png", L"Select_Check.png",
                                                 L"Select_unCheck.png", L"Select_unCheck.png", L"Select_unCheck.png",
                                                 L"Select_UnableCheck.png", L"Select_UnableUnCheck.png"});
    // Three 16 x 16 boxes 28 pixels apart, with ids 200 to 202. The middle box is unchecked and
    // the last one is disabled.
    for (int i = 0; i < 3; ++i) {
        CSFCheckBox* box = CreateSFCheckBox(sink);
        box->SetSkin(&check);
        box->Create("", kShow, RECT{140 + 28 * i, y + 2, 156 + 28 * i, y + 18}, w, 200u + i);
        box->SetCheck(i != 1);
        box->EnableWindow(i != 2);
        box->ShowWindow(1);
    }
    // The same record type with other pictures gives a 40 x 24 switch with id 210.
    ImageCheckBox toggle = Images<ImageCheckBox>({L"check_p.png", L"check_p.png", L"check_p.png", L"check_h.png",
                                                  L"check_h.png", L"check_h.png", L"check_p.png", L"check_d.png"});
    CSFCheckBox* sw = CreateSFCheckBox(sink);
    sw->SetSkin(&toggle);
    sw->Create("", kShow, RECT{230, y, 270, y + 24}, w, 210);
    sw->SetCheck(1);
    sw->ShowWindow(1);
    ImageRadioBox radio = Images<ImageRadioBox>({L"Select_Check.png", L"Select_Check.png", L"Select_Check.png",
                                                 L"Select_unCheck.png", L"Select_unCheck.png", L"Select_unCheck.png",
                                                 L"Select_UnableCheck.png", L"Select_UnableUnCheck.png"});
    const wchar_t* radioTexts[] = {L"Date", L"Time", L"Off"};
    // Radio boxes 80 pixels wide and 90 pixels apart, with ids 300 to 302. Only the first is
    // checked. The third is turned off through SetEnabled rather than EnableWindow.
    for (int i = 0; i < 3; ++i) {
        CSFRadioBox* r = CreateSFRadioBox(sink);
        r->SetSkin(&radio);
        r->Create(radioTexts[i], kShow, RECT{300 + 90 * i, y, 380 + 90 * i, y + 24}, w, 300u + i);
        r->SetTextAlign(0x0);
        r->SetTextOffset(4);
        r->SetCheck(i == 0);
        if (i == 2)
            r->SetEnabled(0);
    }

    // Static texts
    y += 40;
    Caption(w, L"Static text", 16, y);
    // The static texts get no sink, so their mouse moves go nowhere.
    CSFStatic* bold = CreateSFStatic(nullptr);
    bold->Create(L"Bold blue 14 px", kShow, RECT{140, y, 275, y + 22}, w, 1);
    bold->SetTextBold(1);
    bold->SetTextSize(14);
    bold->SetTextColor(0xC46F1F);
    bold->SetTextAlignFlag(0x4);
    CSFStatic* band = CreateSFStatic(nullptr);
    band->Create(L"On a band, centred", kShow, RECT{280, y, 420, y + 22}, w, 2);
    band->SetBgColor(0xFDF0E4, 1);
    band->SetTextAlignFlag(0x1 | 0x4);
    CSFStatic* off = CreateSFStatic(nullptr);
    off->Create(L"Disabled text", kShow, RECT{440, y, 560, y + 22}, w, 3);
    off->SetTextAlignFlag(0x4);
    off->EnableWindow(0);

    // Edits, address and combo box
    y += 40;
    Caption(w, L"Edit / address", 16, y);
    CSFEditCtrl* edit = CreateSFEditCtrl(sink);
    // Only the field named password passes true as the last Create argument.
    edit->Create(kShow, RECT{140, y, 300, y + 24}, w, 400, false);
    edit->SetSkin(L"bg_edit.png");
    edit->SetWindowTextW(L"Editable text");
    CSFEditCtrl* number = CreateSFEditCtrl(sink);
    number->Create(kShow, RECT{310, y, 370, y + 24}, w, 401, false);
    number->SetNumType(1);
    number->SetWindowTextW(L"8080");
    number->EnableWindow(1);
    CSFEditCtrl* password = CreateSFEditCtrl(sink);
    password->Create(kShow, RECT{380, y, 470, y + 24}, w, 402, true);
    password->SetWindowTextW(L"secret");
    password->EnableWindow(0);
    // The address control is filled through SetAddress, one number per field.
    CSFIPAddressCtrl* ip = CreateSFIPAddressCtrl(sink);
    ip->Create(kShow, RECT{480, y, 660, y + 24}, w, 403, true);
    ip->EnableWindow(1);
    ip->SetAddress(192, 168, 1, 108);

    y += 40;
    Caption(w, L"Combo box", 16, y);
    // Slot 0 names the picture file. The later slots are strings of four comma-separated numbers,
    // not file names.
    ImageComboBoxStyle combo = Images<ImageComboBoxStyle>(
        {L"ComboBox_small.png", L"0,0,88,21", L"0,0,88,21", L"0,66,88,22", L"0,44,88,22", L"0,22,88,22"});
    // Two skinned combos with ids 500 and 501 and the same four items. The first selects item 0
    // and stays enabled. The second selects item 1 and is disabled.
    for (int i = 0; i < 2; ++i) {
        CSFComboBox* c = CreateSFComboBox(sink);
        c->SetSkin(&combo);
        c->Create(kShow, RECT{140 + 110 * i, y, 228 + 110 * i, y + 22}, w, 500u + i);
        for (const wchar_t* item : {L"All", L"IPC", L"NVR", L"DVR"})
            c->AddString(item);
        c->SetCurSel(i);
        c->EnableWindow(i == 0);
    }
    CSFComboBox* plain = CreateSFComboBox(sink);
    // SetOriginStyle is called before Create, and this combo never gets a skin record.
    plain->SetOriginStyle(1);
    plain->Create(kShow, RECT{360, y, 460, y + 24}, w, 502);
    plain->AddString(L"Plain look");

    // Date and time
    y += 40;
    Caption(w, L"Date / time", 16, y);
    // Only some slots of the date-time record are filled. Chained assignments give one picture to
    // two slots, and every other slot keeps its default.
    ImageDateTimeStyle dts;
    dts[1] = L"bg_edit.png";
    dts[2] = dts[4] = L"btn_over.png";
    dts[5] = dts[9] = L"btn_dis.png";
    dts[6] = dts[8] = L"btn_nor.png";
    // The struct is zero-initialised first. The same value then goes to both SetDate and SetTime
    // on every control.
    _SF_SYSTEMTIME when{};
    when.wYear = 2024;
    when.wMonth = 5;
    when.wDay = 17;
    when.wHour = 9;
    when.wMinute = 30;
    when.wSecond = 15;
    // mode goes to the factory, giving three controls 160 pixels wide and 170 pixels apart, with
    // ids 600 to 602.
    for (int mode = 0; mode < 3; ++mode) {
        CSFDateTimeCtrl* dt = CreateSFDateTimeCtrl(sink, mode);
        dt->SetSkin(&dts);
        dt->Create(kShow, RECT{140 + 170 * mode, y, 300 + 170 * mode, y + 26}, w, 600u + mode);
        dt->SetDate(&when);
        dt->SetTime(&when);
    }

    // Progress and sliders
    y += 44;
    Caption(w, L"Progress / slider", 16, y);
    // Two picture names fill slots 0 and 1. The progress bar has no sink and starts at position
    // 60.
    ImageProgressCtrlStyle prog = Images<ImageProgressCtrlStyle>({L"progress_active.png", L"progress_maskleft.png"});
    CSFProgressCtrl* bar = CreateSFProgressCtrl(nullptr);
    bar->SetSkin(&prog);
    bar->Create(kShow, RECT{140, y + 4, 300, y + 20}, w, 700);
    bar->SetPos(60);
    // Slot 0 is the sheet file name. The six later slots are number strings like those of the
    // combo record.
    ImageSliderStyle slider = Images<ImageSliderStyle>({L"slider.png", L"0,0,122,24", L"122,0,122,24",
                                                        L"244,0,24,24", L"268,0,24,24", L"292,0,24,24",
                                                        L"316,0,24,24"});
    for (int i = 0; i < 2; ++i) {
        CSFSliderCtrl* s = CreateSFSliderCtrl(sink);
        s->SetSkin(&slider);
        // The loop index is cast to the response mode, so slider 701 uses mode 0 and slider 702
        // uses mode 1. Their ranges are 0 to 100 and 0 to 255, with positions 40 and 200.
        s->Create(kShow, RECT{320 + 170 * i, y, 443 + 170 * i, y + 25}, w, 701u + i,
                  static_cast<SLIDER_RESPONSE_MODE>(i));
        s->SetRange(0, i == 0 ? 100 : 255, 0);
        s->SetTooltipEnable(1, 1);
        s->ShowWindow(1);
        s->SetPos(i == 0 ? 40 : 200);
    }

    // Animated picture and scroll area
    y += 44;
    Caption(w, L"Animation / scroll", 16, y);
    CSFPictureEx* spinner = CreateSFPictureEx(nullptr);
    spinner->Create(L"", kShow, RECT{140, y, 198, y + 58}, w, 800);
    // update_p.gif is loaded from the skin folder into a 58 x 58 picture control.
    spinner->Load(L"update_p.gif", 0);
    spinner->ShowWindow(1);
    CSFScrollArea* area = CreateSFScrollArea(nullptr);
    area->Create(kShow, RECT{220, y, 500, y + 90}, 260, 240, w, 801);
    ScrollAreaStyle bg;
    bg[0] = L"bgColorWhite.png";
    area->SetSkin(&bg);
    area->SetEnableScrollBar(1);
    // Eight lines at a 28 pixel pitch, with ids 900 to 907. They are parented to the widget that
    // area->GetUIWnd() returns, not to w.
    for (int i = 0; i < 8; ++i) {
        CSFStatic* line = CreateSFStatic(nullptr);
        const std::wstring text = L"Scrolled line " + std::to_wstring(i + 1);
        line->Create(text.c_str(), kShow, RECT{8, 6 + 28 * i, 200, 26 + 28 * i}, area->GetUIWnd(), 900u + i);
    }

    // The menu is created last and stored in the sink, which is what makes the button with id 104
    // pop it up. "More" is added with no actions under it.
    CSFMenu* menu = CreateSFMenu(sink);
    menu->Create(0, RECT{}, w, 0);
    menu->AddAction(L"Program settings", 1093);
    menu->AddSeparator();
    menu->AddAction(L"About", 1094);
    menu->AddMenu(L"More");
    sink->menu = menu;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    SFSetApplication(&app);
    // Skins are read from the Skin folder beside the executable, and the trailing slash is part of
    // the path.
    SFSetSkinPath(SFGetAppPath() + L"/Skin/");
    QWidget window;
    window.setWindowTitle(QStringLiteral("SF controls"));
    window.setStyleSheet(QString());
    // autoFillBackground makes the window paint the palette's Window colour set below.
    window.setAutoFillBackground(true);
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(0xED, 0xEF, 0xF5));
    window.setPalette(pal);
    window.resize(700, 420);
    // The sink lives on main's stack for the whole event loop, as long as the controls built from
    // it.
    DemoSink sink;
    BuildScreen(&window, &sink);
    window.show();
    const QStringList args = app.arguments();
    const int grab = args.indexOf(QStringLiteral("--grab"));
    // --grab takes effect only when another argument follows it. Otherwise the window just runs
    // until it is closed.
    if (grab >= 0 && grab + 1 < args.size()) {
        // The 600 ms delay lets the window show and paint before it is grabbed. The lambda
        // captures by reference, which works because window, args and app all outlive app.exec().
        // A failed save ends the program with exit code 1.
        QTimer::singleShot(600, [&] {
            const bool ok = window.grab().save(args.at(grab + 1));
            std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(args.at(grab + 1)));
            app.exit(ok ? 0 : 1);
        });
    }
    return app.exec();
}
