// Small pieces the device dialogs share: the dialog skin, labels, the OK and close
// buttons and the images of radio buttons and check boxes.
#pragma once

#include <string>

#include "SFStyle.h"
#include "wincompat.h"

class CSFButton;
class CSFCheckBox;
class ISFCheckBoxEvent;
class CSFDialog;
class CSFEditCtrl;
class CSFStatic;
class ISFButtonEvent;
class ISFDialogEvent;

namespace dlgkit {

constexpr unsigned long kChild = 0x40000000UL;
constexpr unsigned long kVisible = 0x10000000UL;

// The message box's skin with top pieces (the title bar) titleHeight pixels high.
void InitMessageSkin(DialogStyle& skin, int titleHeight);
// A hidden, centred dialog of this size under parent in skin: created as name (its controls
// are made then, before it has its size), then titled with the translation of titleKey.
// Null when no dialog could be made.
CSFDialog* MakeSkinnedDialog(ISFDialogEvent* sink, void* parent, DialogStyle& skin, const wchar_t* name,
                             const wchar_t* titleKey, int width, int height);
// The same in the message box's skin, created as its title; background is the tiled image
// of the client area.
CSFDialog* MakeDialog(ISFDialogEvent* sink, void* parent, const wchar_t* titleKey, int width, int height,
                      const wchar_t* background);
// A visible label with a translated text, left aligned.
CSFStatic* MakeLabel(void* parent, const wchar_t* key, const RECT& rect);
// A label whose text wraps inside rect (the label does not widen to a single line).
CSFStatic* MakeWrappedLabel(void* parent, const wchar_t* key, const RECT& rect);
// A button's faces: normal, hover, pressed and disabled.
ImageButtonStyle ButtonImages(const wchar_t* normal, const wchar_t* hover, const wchar_t* pressed,
                              const wchar_t* disabled);
ImageButtonStyle ButtonImages(const wchar_t* const images[4]);
// A device row's result icon: the tick's faces when ok, else the cross's.
ImageButtonStyle ResultButtonImages(bool ok);
// The plain text button's faces and the close box's.
ImageButtonStyle TextButtonImages(const wchar_t* disabledImage = L"btn_dis.png");
ImageButtonStyle CloseButtonImages();
// The close box at the dialog's top right.
CSFButton* MakeCloseButton(ISFButtonEvent* sink, void* parent, int dialogWidth, unsigned id);
// A text button with the four plain button faces; disabledImage names the disabled face.
CSFButton* MakeTextButton(ISFButtonEvent* sink, void* parent, const wchar_t* key, const RECT& rect, unsigned id,
                          const wchar_t* disabledImage = L"btn_dis.png");
// A check box of the four "Select_" pictures (16 x 16), its label placed beside it.
CSFCheckBox* MakeCheckBox(ISFCheckBoxEvent* sink, void* parent, const RECT& rect, unsigned id);
ImageRadioBox RadioImages();
// A radio box's faces: three checked, three unchecked, then the two disabled ones.
ImageRadioBox RadioBoxImages(const wchar_t* on, const wchar_t* off, const wchar_t* disabledOn = L"",
                             const wchar_t* disabledOff = L"");
// A radio box drawn as the check box (the "Select_" pictures).
ImageRadioBox CheckBoxRadioImages();
ImageCheckBox CheckImages();
// The width a text button needs for its text (a margin on each side), at least usual.
int FitButtonWidth(CSFButton* button, int usual);
// A label that grew to its text from its left edge, moved back so it ends at right (a
// right-aligned label beside the control it names).
void EndLabelAt(CSFStatic* label, int right);
// The edit's text, at most maxChars characters.
std::wstring EditText(const CSFEditCtrl* edit, int maxChars);
std::string Utf8(const std::wstring& text);

} // namespace dlgkit
