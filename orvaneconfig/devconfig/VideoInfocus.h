// The focus assistant of the encode page: a modal dialog that draws the device's focus
// measure as a curve while the user turns the lens. Sample records the curve and its best
// value, Adjust shows the live value against it, Stop clears it; closing the dialog (its
// button, Esc or the desktop) stops the device's focus data.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "SFFactory.h"

class CCodeVideoCfgEventImp;

class CVideoInfocus : public ISFDialogEvent, public ISFEditCtrlEvent {
    SF_DECLARE_MSGMAP()

public:
    enum : unsigned { ID_CLOSE = 502, ID_STOP = 1108, ID_ADJUST = 1109, ID_SAMPLE = 1110, ID_CURVE = 1111 };
    enum Mode : int { MODE_STOPPED = 0, MODE_SAMPLING = 1, MODE_ADJUSTING = 2 };
    static constexpr int kWidth = 750;
    static constexpr int kHeight = 400;
    static constexpr int kSteps = 6;

    // A hidden dialog under the page's window; owner is the page (it outlives the dialog).
    static std::shared_ptr<CVideoInfocus> Create(CCodeVideoCfgEventImp* owner);
    explicit CVideoInfocus(CCodeVideoCfgEventImp* owner);
    ~CVideoInfocus() override;
    CVideoInfocus(const CVideoInfocus&) = delete;
    CVideoInfocus& operator=(const CVideoInfocus&) = delete;

    CSFDialog* GetDialog() const { return m_pDialog; }
    CSFVideoInFocus* GetCurve() const { return m_pCurve; }
    int GetMode() const { return m_nMode; }
    // Title and explanation of each step, in order.
    const std::array<CSFStatic*, kSteps>& GetStepTexts() const { return m_steps; }

    // Text 0 or 1 of the curve control.
    void SetText(std::wstring text, int which);
    // A focus value from the device: dropped while stopped.
    void AddFocusValue(int value);
    void SetFocusMode(int mode);

    void OnBtnSample();
    void OnBtnAdjust();
    void OnBtnStop();
    void OnBtnClose();

    int OnInitDialog(int create) override;
    void Dlg_OnCancel() override;
    // A close from the desktop is the close button's.
    int Dlg_Close() override;
    void OnDlgKeyDown(unsigned modifiers, unsigned key) override;

    static void InitDialogStyle(DialogStyle& style);

private:
    void EnableButtons(bool sample, bool adjust, bool stop);

    CCodeVideoCfgEventImp* m_pOwner = nullptr;
    CSFDialog* m_pDialog = nullptr;
    CSFVideoInFocus* m_pCurve = nullptr;
    std::array<CSFStatic*, kSteps> m_steps = {};
    CSFButton* m_pBtnClose = nullptr;
    CSFButton* m_pBtnSample = nullptr;
    CSFButton* m_pBtnAdjust = nullptr;
    CSFButton* m_pBtnStop = nullptr;
    int m_nMode = MODE_STOPPED;
};
