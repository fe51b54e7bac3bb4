// Progress bar whose look comes from a generated style sheet with two skin images.
#pragma once

#include <QProgressBar>

#include "SFControl.h"

// A skin-styled progress bar that CreateSFProgressCtrl returns as a CSFProgressCtrl.
class CSFQTProgressCtrl : public QProgressBar, public CSFProgressCtrl {
    Q_OBJECT

public:
    explicit CSFQTProgressCtrl(ISFProgressCtrlEvent* sink);
    ~CSFQTProgressCtrl() override;

    // Returns the id that was passed to Create.
    virtual int GetControlId() const { return m_nID; }

    int Create(unsigned long style, const RECT& rect, void* parent, unsigned id) override;
    void SetCursor() override {}
    int SetSkin(ImageProgressCtrlStyle* skin) override;
    void ShowWindow(int show) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    // Accepts any extended style change without acting on it and reports success.
    int ModifyStyleEx(unsigned long, unsigned long, unsigned) override { return 1; }
    int GetPos() override;
    void GetRange(int& min, int& max) override;
    void SetPos(int pos) override;
    void SetRange(int min, int max) override;
    // Stepping does not apply to this control: both step calls do nothing and return 0.
    int SetStep(int) override { return 0; }
    int StepIt() override { return 0; }
    void SetTextVisible(int visible) override;

private:
    // Stays 0 until Create stores the id.
    int m_nID = 0;
};
