// The program's message box: a small skinned dialog with a text, a caption and zero,
// one or two buttons, run modally; also built directly as a reusable "please wait" box.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "SFEvent.h"
#include "SFStyle.h"

class CSFButton;
class CSFDialog;
class CSFStatic;

// 0 OK; 1 OK and Cancel; 5 no buttons and no close box (closed by its owner).
enum MsgBoxStyle : int32_t { MSGBOX_OK = 0, MSGBOX_OKCANCEL = 1, MSGBOX_WAIT = 5 };

// Runs a box modally: 1 for OK or Enter, 2 for Cancel, Esc or the close box. Texts
// come translated; null gives an empty text or title. parent is a screen's UI window.
int ShowMessageBox(const wchar_t* text, const wchar_t* caption, void* parent, int style, int reserved = 0);

// A box under the translated "Attention" caption, returning what ShowMessageBox returns.
// ShowAttention looks key up first; ShowAttentionText shows a text already translated.
int ShowAttention(const wchar_t* key, void* parent, int style = MSGBOX_OK);
int ShowAttentionText(const std::wstring& text, void* parent, int style = MSGBOX_OK);

// Esc (27) cancels the dialog, Enter (13) accepts it; other keys and a null dialog do nothing.
void CloseDialogByKey(CSFDialog* dialog, unsigned key);

class CMsgDlgEventImp : public ISFDialogEvent, public ISFButtonEvent {
    SF_DECLARE_MSGMAP()

public:
    // Box geometry in dialog coordinates.
    static constexpr int kWidth = 320;
    static constexpr int kTitleHeight = 27;
    static constexpr int kButtonGap = 20;
    static constexpr int kMargin = 10;
    static constexpr int kButtonWidth = 72;
    static constexpr int kButtonHeight = 25;
    static constexpr int kMinTextHeight = 50;
    static constexpr unsigned kCloseId = 502;

    CMsgDlgEventImp(const wchar_t* text, const wchar_t* caption, int style, int reserved);
    ~CMsgDlgEventImp() override;
    CMsgDlgEventImp(const CMsgDlgEventImp&) = delete;
    CMsgDlgEventImp& operator=(const CMsgDlgEventImp&) = delete;

    int OnInitDialog(int create) override;
    void Dlg_OnOK() override {}
    void Dlg_OnCancel() override {}
    void OnDlgSize(unsigned, int&, int&) override {}
    void Dlg_Destroy() override;
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;
    void OnMacMenu(unsigned) override {}
    virtual void OnReserved(int) {}

    void BTN_OnLButtonDown(int id, unsigned flags, POINT point) override;
    void BTN_OnLButtonUp(int id, unsigned flags, POINT point) override;

    static void InitDialogStyle(DialogStyle* style);
    void SetDialog(CSFDialog* dialog) { m_pDialog = dialog; }
    // Shows a new text without laying the box out again.
    void SetMsgText(const wchar_t* text);

    // Height of the laid-out box (valid after OnInitDialog(1)).
    int GetBoxHeight() const { return m_nBoxHeight; }

private:
    void OnCloseBox();
    CSFButton* MakeTextButton(const wchar_t* text, unsigned id, const RECT& rect);

    CSFDialog* m_pDialog = nullptr;
    CSFStatic* m_pText = nullptr;
    CSFButton* m_pOK = nullptr;
    CSFButton* m_pCancel = nullptr;
    CSFButton* m_pClose = nullptr;
    std::wstring m_strText;
    std::wstring m_strCaption;
    int32_t m_nStyle;
    int32_t m_nReserved;
    int m_nBoxHeight = 0;
};

// A buttonless wait box with the translated text of textKey and caption "Attention",
// skinned and hidden under wnd; box and its window are set (window null when it cannot
// be made). Its owner sets the text, runs it modally and hides it.
void CreateWaitBox(const wchar_t* textKey, void* wnd, std::unique_ptr<CMsgDlgEventImp>& box, CSFDialog*& window);
