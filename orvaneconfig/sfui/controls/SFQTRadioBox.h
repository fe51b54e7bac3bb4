// Skinned radio box: toggles its own checked state on every click (no group
// exclusivity) and paints one of eight pictures beside its text.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRadioButton>

#include "SFControl.h"

class QPropertyAnimation;

// CreateSFRadioBox hands out this class as a CSFRadioBox, and QRadioButton supplies the widget
// behaviour and the fallback painting.
class CSFQTRadioBox : public QRadioButton, public CSFRadioBox {
    Q_OBJECT
    Q_PROPERTY(float picTransparence READ PicTransparence WRITE SetPicTransparence)

public:
    // Visual states.
    enum { VS_NORMAL = 0, VS_HOVER = 1, VS_PRESSED = 2, VS_DISABLED = 3 };

    explicit CSFQTRadioBox(ISFRadioBoxEvent* sink);
    ~CSFQTRadioBox() override;

    int Create(const wchar_t* text, unsigned long style, const RECT& rect, void* parent, unsigned id) override;
    void SetCursor() override {}
    int SetSkin(ImageRadioBox* skin) override;
    void ShowWindow(int show) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void SetCheck(int check) override;
    int GetCheck() const override;
    // Copies at most max - 1 characters and terminates; returns the characters copied.
    int GetWindowTextW(wchar_t* buffer, int max) const override;
    void SetWindowTextW(const wchar_t* text) override;
    void SetBoldHeavy(int bold) override;
    void SetTextColor(unsigned long colour) override;
    void SetTextOffset(int offset) override;
    void SetTextSize(int size) override;
    void SetTextAlign(unsigned long flags) override;
    void GetRadioClientRect(RECT* rect) override;
    void GetRadioWindowRect(RECT* rect) override;
    void SetImageInfo(void*, void*) override {}
    void SetBkColor(unsigned long checked, unsigned long unchecked) override;
    void SetBkRect(bool full) override;
    void SetTooltipEnable(int) override {}
    void SetToolTipText(const wchar_t* text) override;
    int IsWindowVisible() override;
    int IsWindow() override { return 1; }
    int IsEnabled() override;
    void SetEnabled(int enable) override;
    void EnableAnimation(int enable) override;
    void SetExpendBGImge(int tile) override;
    void SetIconAlign(unsigned long align) override;
    void EnableWindow(int enable) override;

    int GetVisualState() const { return m_nVisualState; }
    int GetTextFlags() const { return m_nTextFlags; }
    // The font the text is painted in.
    QFont TextFont() const;
    int GetControlId() const { return m_nID; }
    // Index of the picture for the current states, or -1 for the standard look.
    int CurrentImageIndex() const;

    float PicTransparence() const { return m_fPicTransparence; }
    void SetPicTransparence(float value);

public slots:
    void OnClicked(bool checked, QPoint point);

protected:
    void enterEvent(QEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    // Show and hide events are swallowed rather than passed to QRadioButton.
    void showEvent(QShowEvent*) override {}
    void hideEvent(QHideEvent*) override {}
    void paintEvent(QPaintEvent* e) override;

private slots:
    void OnAnimationPicTransFinished();

private:
    void StartBlink();
    void ApplyEnabled(int enable);

    // Set by enter, leave, press, release and SetCheck; paintEvent sets VS_DISABLED while the
    // widget is disabled.
    int m_nVisualState = VS_NORMAL;
    // The checked state the control reports and paints; QRadioButton's own checked state is copied
    // from it.
    bool m_bChecked = false;
    // True fills the whole box with the band colour; false fills only the strip beside the
    // picture.
    bool m_bFullBand = true;
    QFont m_textFont;
    // Band colours stay invalid, and no band is painted, until SetBkColor is called.
    QColor m_checkedBand;
    QColor m_uncheckedBand;
    // Stays invalid until a colour is set, and paintEvent then uses black.
    QColor m_textColour;
    int m_nTextOffset = 0;
    // 0 keeps the font's own point size.
    int m_nTextSize = 0;
    // Stays -1 until Create stores the id.
    int m_nID = -1;
    // The default matches SetTextAlign called with bit 0 set.
    int m_nTextFlags = 0x184;
    // 1 centres picture and text together; other values keep the picture at the left edge.
    int m_nIconCentring = 0;
    // Eight slots chosen by CurrentImageIndex; a null slot gives the standard look.
    QPixmap m_images[8];
    // The running fade, or null once it has finished.
    QPropertyAnimation* m_pAnimation = nullptr;
    // The painting opacity, where 1 is fully opaque; a property animation can drive it through
    // picTransparence.
    float m_fPicTransparence = 1.0f;
    // A non-zero value lets StartBlink run fades.
    int m_nAnimationEnable = 0;
    // 1 tiles the picture across the width instead of drawing it once.
    int m_nTileImage = 0;
};
