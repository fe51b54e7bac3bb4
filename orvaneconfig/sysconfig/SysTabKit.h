// Building blocks of the tab screen's pages: control factories with the screen's skins,
// show/hide helpers and text conversions (for the screen's own sources only).
#pragma once

#include <QString>

#include <cwchar>
#include <initializer_list>
#include <string>

#include "SFControl.h"
#include "SFFactory.h"
#include "SFStyle.h"
#include "common/LangText.h"
#include "common/TextHelper.h"
#include "controls/SFFileDialog.h"

namespace systabkit {

inline constexpr unsigned long kVisible = 0x10000000UL;
inline constexpr unsigned long kChild = 0x40000000UL;
inline constexpr unsigned long kTabStop = 0x00010000UL;
// These are the child and tab-stop bits without kVisible, so every factory below makes its control
// hidden until ShowWindow is called.
inline constexpr unsigned long kHiddenControl = kChild | kTabStop;
// All bits are set; this is given as the id of labels and separator lines.
inline constexpr unsigned kNoId = static_cast<unsigned>(-1);
inline constexpr int kWhite = 0xFFFFFF;
inline constexpr int kPageColour = 0xF5EFED;
inline constexpr unsigned kNoteColour = 0x3636B9;
inline constexpr unsigned kGreyText = 0x969696;
inline constexpr unsigned kAlignCentre = 37;
inline constexpr unsigned kAlignLeft = 36;
inline constexpr int kGap = 10;
inline constexpr int kNtpServerReadChars = 255;
inline constexpr int kTabFaceWidth = 134;
// Room, in wide characters, for the open chooser's result, which can join several paths.
inline constexpr int kFileChooserChars = 5200;
inline constexpr unsigned long kSingleFileFlags = 0x800006;
// Headers of the Certificate page, wider than the other pages' so the German texts fit.
inline constexpr int kCertHeaderWidth = 160;

// Controls are created at this empty rectangle and get their size later from MoveWindow in the
// page layouts.
inline RECT None()
{
    return RECT{0, 0, 0, 0};
}

inline void Show(CSFStatic* c, bool show)
{
    if (c)
        c->ShowWindow(show ? 1 : 0);
}

// One list holds one control type, so callers group their controls by class. Null entries are
// skipped.
template <class Control> void ShowAll(std::initializer_list<Control*> controls, bool show)
{
    for (Control* c : controls)
        if (c)
            c->ShowWindow(show ? 1 : 0);
}

// Normal, hover, pressed and disabled faces.
inline ImageButtonStyle ButtonFaces(const wchar_t* normal, const wchar_t* hover, const wchar_t* pressed,
                                    const wchar_t* disabled)
{
    ImageButtonStyle s;
    // Copied into slots 0 to 3 in this order.
    const wchar_t* const faces[4] = {normal, hover, pressed, disabled};
    for (int i = 0; i < 4; ++i)
        s[i] = faces[i];
    return s;
}

enum class Face { Plain, Primary, Bare };

// Plain and Primary get their four-face skin before Create. Bare gets no skin and, after Create,
// grey text. The caption is the translation of key.
inline CSFButton* MakeButton(ISFButtonEvent* sink, void* wnd, const wchar_t* key, unsigned id, Face face)
{
    CSFButton* b = CreateSFButton(sink);
    if (face != Face::Bare) {
        ImageButtonStyle s = face == Face::Primary
            ? ButtonFaces(L"button_h.png", L"button_h.png", L"button_p.png", L"button_d.png")
            : ButtonFaces(L"btn_nor.png", L"btn_over.png", L"btn_down.png", L"btn_dis.png");
        b->SetSkin(&s);
    }
    b->Create(GetLangText(key), kHiddenControl, None(), wnd, id);
    // The large faces of this skin are pale: their text keeps the dark default.
    if (face == Face::Bare)
        b->SetTextColor(kGreyText);
    return b;
}

enum class RadioFace { Tab, Option, Check };

// The skin has eight slots. For Tab and Option, slots 0 to 2 and 6 show the checked image and
// slots 3 to 5 and 7 the unchecked one, while Check puts its disabled image in both 6 and 7.
inline CSFRadioBox* MakeRadio(ISFRadioBoxEvent* sink, void* wnd, const wchar_t* key, unsigned id, RadioFace face)
{
    CSFRadioBox* r = CreateSFRadioBox(sink);
    ImageRadioBox s;
    if (face == RadioFace::Check) {
        s[0] = s[1] = s[2] = L"Select_Check.png";
        s[3] = s[4] = s[5] = L"Select_unCheck.png";
        s[6] = s[7] = L"Select_Unable.png";
    } else {
        const wchar_t* on = face == RadioFace::Tab ? L"tabAll_Check.png" : L"radio_check.png";
        const wchar_t* off = face == RadioFace::Tab ? L"tabAll_unCheck.png" : L"radio_uncheck.png";
        s[0] = s[1] = s[2] = s[6] = on;
        s[3] = s[4] = s[5] = s[7] = off;
    }
    r->SetSkin(&s);
    r->Create(GetLangText(key), kHiddenControl, None(), wnd, id);
    return r;
}

// With literal set, key is shown as given instead of translated. Only left-aligned labels get text
// size 14; centred headers keep the default.
inline CSFStatic* MakeLabel(void* wnd, const wchar_t* key, unsigned align = kAlignLeft, bool literal = false)
{
    CSFStatic* s = CreateSFStatic(nullptr);
    s->Create(literal ? key : GetLangText(key), kHiddenControl, None(), wnd, kNoId);
    s->SetTextAlignFlag(align);
    if (align == kAlignLeft)
        s->SetTextSize(14);
    return s;
}

inline CSFStatic* MakeNote(void* wnd, const wchar_t* key, unsigned colour)
{
    CSFStatic* s = CreateSFStatic(nullptr);
    // Unlike MakeLabel, this passes id 0, not kNoId.
    s->Create(GetLangText(key), kHiddenControl, None(), wnd, 0);
    s->SetWordWrap(1);
    s->SetTextColor(colour);
    return s;
}

inline CSFPictureCtrl* MakeLine(void* wnd)
{
    CSFPictureCtrl* p = CreateSFPictureCtrl(nullptr);
    p->Create(L"", kHiddenControl, None(), wnd, kNoId);
    p->SetImage(L"border.png", false);
    return p;
}

// Slot 0 names the image and slots 1 to 5 hold regions of it, in the small or the full-size
// variant. The skin is applied after Create, the reverse of the button and radio factories.
inline CSFComboBox* MakeCombo(ISFComboBoxEvent* sink, void* wnd, unsigned id, bool small)
{
    CSFComboBox* c = CreateSFComboBox(sink);
    ImageComboBoxStyle s;
    if (small) {
        const wchar_t* const parts[6]
            = {L"ComboBox_small.png", L"0,0,88,21", L"0,0,88,21", L"0,66,88,22", L"0,44,88,22", L"0,22,88,22"};
        for (int i = 0; i < 6; ++i)
            s[i] = parts[i];
    } else {
        const wchar_t* const parts[6]
            = {L"ComboBox.png", L"0,2,150,22", L"0,58,150,22", L"0,86,150,23", L"0,58,150,23", L"0,30,150,22"};
        for (int i = 0; i < 6; ++i)
            s[i] = parts[i];
    }
    c->Create(kHiddenControl, None(), wnd, id);
    c->SetSkin(&s);
    return c;
}

// mode goes straight to the factory, and both skin slots use the same image.
inline CSFDateTimeCtrl* MakePicker(ISFDateTimeCtrlEvent* sink, void* wnd, unsigned id, int mode)
{
    CSFDateTimeCtrl* t = CreateSFDateTimeCtrl(sink, mode);
    ImageDateTimeStyle s;
    s[0] = L"bg_time_noal.png";
    s[1] = L"bg_time_noal.png";
    t->SetSkin(&s);
    t->Create(kHiddenControl, None(), wnd, id);
    return t;
}

inline CSFEditCtrl* MakeEdit(ISFEditCtrlEvent* sink, void* wnd, unsigned id, bool password = false)
{
    CSFEditCtrl* e = CreateSFEditCtrl(sink);
    e->Create(kHiddenControl, None(), wnd, id, password);
    e->SetSkin(L"bg_edit.png");
    return e;
}

// The control gets a buffer of maxChars + 1, so at most maxChars characters plus the terminator
// come back; the zero padding is then trimmed. With maxChars 19 and the text 5060, the 20-slot
// buffer shrinks to 4. A null edit yields an empty string.
inline std::wstring EditText(const CSFEditCtrl* edit, int maxChars)
{
    std::wstring text(size_t(maxChars) + 1, L'\0');
    if (edit)
        edit->GetWindowTextW(&text[0], maxChars + 1);
    text.resize(wcslen(text.c_str()));
    return text;
}

inline bool Checked(const CSFRadioBox* r)
{
    // A null box counts as unchecked.
    return r && r->GetCheck();
}

inline std::string ToUtf8(const std::wstring& text)
{
    return QString::fromStdWString(text).toUtf8().toStdString();
}

inline std::wstring FromUtf8(const std::string& text)
{
    // The explicit length makes Qt read exactly text.size() bytes instead of stopping at a zero
    // byte.
    return QString::fromUtf8(text.data(), int(text.size())).toStdWString();
}

// An edit's number as the live filter leaves it; 0 when empty or unreadable.
inline int EditNumber(const CSFEditCtrl* edit)
{
    const std::wstring text = EditText(edit, 16);
    int value = 0;
    // Reads at most 16 characters, and a typed 0 cannot be told apart from the failure cases.
    return WStrToInt(text.c_str(), &value, 9) ? value : 0;
}

// The framework's open-file chooser for one file (several with their flag, joined by
// ";"); false when the user chose nothing.
inline bool ChooseFile(void* wnd, const wchar_t* titleKey, unsigned long flags, const wchar_t* filter,
                       std::wstring& chosen)
{
    std::wstring buffer(size_t(kFileChooserChars), L'\0');
    const std::wstring title = GetLangText(titleKey);
    if (!SFShowOpenFileDialog(nullptr, &buffer[0], kFileChooserChars, 1, title.c_str(), 0, nullptr, nullptr, flags,
                              filter, nullptr, wnd))
        return false;
    // The result is taken up to the first NUL. chosen is left untouched when the dialog reports
    // failure, but it is overwritten with an empty string when the dialog succeeds without text.
    chosen = buffer.c_str();
    return !chosen.empty();
}

} // namespace systabkit
