// Skinned push button and two-state check box of the Qt back end.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QPushButton>
#include <QSize>

#include "SFControl.h"

class QPropertyAnimation;

class CSFQTButton : public QPushButton, public CSFButton {
    Q_OBJECT
    Q_PROPERTY(float picTransparence READ PicTransparence WRITE SetPicTransparence)

public:
    // Interaction states; 4 (released) is drawn like hover.
    enum { ST_HOVER = 0, ST_PRESSED = 1, ST_NORMAL = 2, ST_RELEASED = 4 };

    explicit CSFQTButton(ISFButtonEvent* sink);
    ~CSFQTButton() override;

    int Create(const wchar_t* text, unsigned long style, const RECT& rect, void* parent, unsigned id) override;
    void SetCursor() override {}
    int SetSkin(ImageButtonStyle* style) override;
    void ShowWindow(int show) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void EnableWindow(int enable) override;
    void SetTextColor(unsigned long colour) override;
    void SetTextOffset(int dx, int dy) override;
    void SetTextAlign(unsigned flags) override;
    void SetTooltipEnable(int on) override;
    void SetToolTipText(const wchar_t* text) override;
    // Copies at most max - 1 characters and terminates; returns the whole text's length.
    int GetWindowTextW(wchar_t* buf, int max) const override;
    void SetWindowTextW(const wchar_t* text) override;
    void GetBTNWindowRect(RECT* rect) override;
    void EnableAnimation(int on) override;
    bool IsEnabled() override;
    void SetBtnState(int state) override;
    void SetBoldHeavy(int bold) override;

    unsigned GetID() const { return m_nID; }
    int GetState() const { return m_nState; }
    int GetTextAlignFlags() const { return m_nAlign; }
    bool IsElided() const { return m_nElideMode == 1; }
    // Where the text is drawn: the button less 2 px left and right and v top and
    // bottom, v = (height - (font height + 1)) / 2.
    QRect TextRect() const;
    // The picture the next paint draws.
    const QPixmap& CurrentPicture() const;

    float PicTransparence() const { return m_fPicTransparence; }
    void SetPicTransparence(float value);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void enterEvent(QEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private slots:
    void OnClicked();
    void OnAnimationPicTransFinished();

private:
    void ChangeState(int state);
    void StartFade();

    unsigned m_nID = 0;
    int m_nAlign = 0x184;
    int m_nElideMode = 3;
    int m_nState = ST_NORMAL;
    bool m_bKeepHighlight = false;
    bool m_bHoldReleased = true;
    QColor m_textColour = QColor(0, 0, 0);
    QSize m_textOffset;
    int m_nTooltipEnable = 1;
    QPixmap m_picHover;
    QPixmap m_picPressed;
    QPixmap m_picNormal;
    QPixmap m_picDisabled;
    QPixmap m_picReleased;
    QPropertyAnimation* m_pFade = nullptr;
    float m_fPicTransparence = 1.0f;
    int m_nFadeEnabled = 0;
};

class CSFQTCheckBox : public QPushButton, public CSFCheckBox {
    Q_OBJECT

public:
    explicit CSFQTCheckBox(ISFCheckBoxEvent* sink);
    ~CSFQTCheckBox() override;

    int Create(const char* text, unsigned long style, const RECT& rect, void* parent, unsigned id) override;
    void SetCursor() override {}
    void ShowWindow(int show) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void SetCheck(int check) override;
    int GetCheck(int* out) const override;
    int GetWindowTextW(wchar_t* buf, int max) const override;
    void SetWindowTextW(const wchar_t* text) override;
    int SetSkin(ImageCheckBox* style) override;
    void EnableWindow(int enable) override;

    int GetState() const { return m_nState; }
    const QPixmap& Picture(int index) const { return m_pics[index]; }
    // Index of the picture the next paint draws.
    int CurrentPictureIndex() const;

    // A picture stretched to size keeping its four corners unscaled: the middle
    // column and row are repeated and the inside filled with the centre pixel.
    static QPixmap StretchKeepingCorners(const QPixmap& picture, const QSize& size);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void enterEvent(QEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private slots:
    void OnCheckStateChanged();

private:
    void ChangeState(int state);

    int m_nState = 2;
    bool m_bChecked = false;
    unsigned m_nID = 0;
    QPixmap m_pics[8];
};
