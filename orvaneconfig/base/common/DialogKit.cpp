/*
 * Builds the shared pieces of the device dialogs: skinned dialogs, translated labels, buttons and
 * the image sets that give buttons, radio boxes and check boxes their faces. Texts go through
 * GetLangText by key at creation, and each style is filled before it is handed to the control's
 * SetSkin.
 */
#include "DialogKit.h"

#include <QAbstractButton>
#include <QString>

#include <algorithm>

#include <vector>

#include "LangText.h"
#include "MsgBox.h"
#include "SFControl.h"
#include "SFFactory.h"
#include "SFWindow.h"

namespace dlgkit {

void InitMessageSkin(DialogStyle& skin, int titleHeight)
{
    // Starts from the message box's full skin, then only the three top pieces get titleHeight as
    // their last number: 30 gives "0,0,10,30" for the top left.
    CMsgDlgEventImp::InitDialogStyle(&skin);
    const std::wstring h = std::to_wstring(titleHeight);
    skin[DialogStyle::PIECE_TOP_LEFT] = L"0,0,10," + h;
    skin[DialogStyle::PIECE_TOP] = L"30,0,1," + h;
    skin[DialogStyle::PIECE_TOP_RIGHT] = L"138,0,10," + h;
}

CSFDialog* MakeSkinnedDialog(ISFDialogEvent* sink, void* parent, DialogStyle& skin, const wchar_t* name,
                             const wchar_t* titleKey, int width, int height)
{
    // Skin first, then Create, so the skin applies as the dialog and its controls are made; the
    // size and centring follow and the dialog stays hidden.
    CSFDialog* dialog = CreateSFDialog(sink, parent, 0);
    if (!dialog)
        return nullptr;
    dialog->SetSkin(&skin);
    dialog->Create(name, parent);
    dialog->SetWindowTextW(GetLangText(titleKey));
    dialog->MoveWindow(0, 0, width, height);
    dialog->CenterWindow(nullptr);
    dialog->SetDrawBackGround(1);
    dialog->ShowWindow(0);
    return dialog;
}

CSFDialog* MakeDialog(ISFDialogEvent* sink, void* parent, const wchar_t* titleKey, int width, int height,
                      const wchar_t* background)
{
    DialogStyle skin;
    CMsgDlgEventImp::InitDialogStyle(&skin);
    skin[DialogStyle::BG_IMAGE] = background;
    // The translated title doubles as the dialog's name.
    return MakeSkinnedDialog(sink, parent, skin, GetLangText(titleKey), titleKey, width, height);
}

CSFStatic* MakeLabel(void* parent, const wchar_t* key, const RECT& rect)
{
    CSFStatic* label = CreateSFStatic(nullptr);
    // A null or empty key gives an empty label without a lookup.
    label->Create(key && key[0] ? GetLangText(key) : L"", kChild | kVisible, rect, parent, 0);
    label->SetTextAlignFlag(0);
    return label;
}

CSFStatic* MakeWrappedLabel(void* parent, const wchar_t* key, const RECT& rect)
{
    CSFStatic* label = MakeLabel(parent, key, rect);
    label->SetWordWrap(1);
    // Created, the label took the width of its text on one line; back into its rectangle.
    label->MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    return label;
}

ImageButtonStyle ButtonImages(const wchar_t* normal, const wchar_t* hover, const wchar_t* pressed,
                              const wchar_t* disabled)
{
    ImageButtonStyle images;
    images[0] = normal;
    images[1] = hover;
    images[2] = pressed;
    images[3] = disabled;
    return images;
}

ImageButtonStyle ButtonImages(const wchar_t* const images[4])
{
    // images must hold four entries, in the order normal, hover, pressed, disabled.
    return ButtonImages(images[0], images[1], images[2], images[3]);
}

ImageButtonStyle ResultButtonImages(bool ok)
{
    // The disabled face reuses the normal image of the tick or cross.
    return ok ? ButtonImages(L"ok.png", L"ok_hover.png", L"ok_press.png", L"ok.png")
              : ButtonImages(L"error.png", L"erro_hover.png", L"erro_press.png", L"error.png");
}

ImageButtonStyle TextButtonImages(const wchar_t* disabledImage)
{
    return ButtonImages(L"btn_nor.png", L"btn_over.png", L"btn_down.png", disabledImage);
}

ImageButtonStyle CloseButtonImages()
{
    return ButtonImages(L"close-normal.png", L"close-hover.png", L"close-pressed.png", L"close-disabled.png");
}

CSFButton* MakeCloseButton(ISFButtonEvent* sink, void* parent, int dialogWidth, unsigned id)
{
    CSFButton* b = CreateSFButton(sink);
    // A 24 x 24 box 2 pixels from the top whose right edge is one pixel inside the dialog: width
    // 400 gives 375 to 399.
    b->Create(L"", kChild | kVisible, RECT{dialogWidth - 25, 2, dialogWidth - 1, 26}, parent, id);
    ImageButtonStyle images = CloseButtonImages();
    b->SetSkin(&images);
    b->SetToolTipText(GetLangText(L"Close"));
    return b;
}

CSFButton* MakeTextButton(ISFButtonEvent* sink, void* parent, const wchar_t* key, const RECT& rect, unsigned id,
                          const wchar_t* disabledImage)
{
    CSFButton* b = CreateSFButton(sink);
    b->Create(GetLangText(key), kChild | kVisible, rect, parent, id);
    ImageButtonStyle images = TextButtonImages(disabledImage);
    b->SetSkin(&images);
    return b;
}

namespace {

// Checked faces first, then unchecked, then the two disabled faces.
template <class Images>
Images StateImages(const wchar_t* on, const wchar_t* off, const wchar_t* disabledOn, const wchar_t* disabledOff)
{
    Images images;
    for (int i = 0; i < 3; ++i) {
        images[i] = on;
        images[3 + i] = off;
    }
    images[6] = disabledOn;
    images[7] = disabledOff;
    return images;
}

} // namespace

CSFCheckBox* MakeCheckBox(ISFCheckBoxEvent* sink, void* parent, const RECT& rect, unsigned id)
{
    CSFCheckBox* box = CreateSFCheckBox(sink);
    box->Create("", kChild | kVisible, rect, parent, id);
    ImageCheckBox images = CheckImages();
    box->SetSkin(&images);
    return box;
}

ImageRadioBox RadioImages()
{
    // The disabled faces reuse the enabled pictures, so a disabled radio box looks like an enabled
    // one.
    return StateImages<ImageRadioBox>(L"radio_check.png", L"radio_uncheck.png", L"radio_check.png",
                                      L"radio_uncheck.png");
}

ImageRadioBox RadioBoxImages(const wchar_t* on, const wchar_t* off, const wchar_t* disabledOn,
                             const wchar_t* disabledOff)
{
    return StateImages<ImageRadioBox>(on, off, disabledOn, disabledOff);
}

ImageRadioBox CheckBoxRadioImages()
{
    return RadioBoxImages(L"Select_Check.png", L"Select_unCheck.png", L"Select_UnableCheck.png",
                          L"Select_UnableUnCheck.png");
}

ImageCheckBox CheckImages()
{
    return StateImages<ImageCheckBox>(L"Select_Check.png", L"Select_unCheck.png", L"Select_UnableCheck.png",
                                      L"Select_UnableUnCheck.png");
}

int FitButtonWidth(CSFButton* button, int usual)
{
    constexpr int kTextMargin = 6;
    // Width is measured only when the control is also a QAbstractButton; otherwise usual comes
    // back unchanged.
    auto* b = dynamic_cast<QAbstractButton*>(button);
    if (!b)
        return usual;
    // Example: text 80 pixels wide and usual 75 give max(75, 80 + 12) = 92.
    return std::max(usual, b->fontMetrics().horizontalAdvance(b->text()) + 2 * kTextMargin);
}

void EndLabelAt(CSFStatic* label, int right)
{
    if (!label)
        return;
    const RECT r = label->GetGeometry();
    const int width = r.right - r.left;
    // Width, top and height stay; only the left edge moves: a label spanning 10 to 60 with right
    // 100 goes to 50 to 100.
    label->MoveWindow(right - width, r.top, width, r.bottom - r.top);
}

std::wstring EditText(const CSFEditCtrl* edit, int maxChars)
{
    // The zero-filled buffer holds maxChars characters and a terminator, so a null edit or a
    // failed read yields an empty string.
    std::vector<wchar_t> buffer(size_t(maxChars) + 1, 0);
    if (edit)
        edit->GetWindowTextW(buffer.data(), maxChars + 1);
    return buffer.data();
}

std::string Utf8(const std::wstring& text)
{
    // Through QString, whose toStdString encodes as UTF-8.
    return QString::fromStdWString(text).toStdString();
}

} // namespace dlgkit
