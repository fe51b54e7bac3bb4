// Text label that paints its text itself (pixel size, bold, colour, optional
// background, left offset, Windows-style alignment) and grows to fit its text.
#pragma once

#include <QColor>
#include <QLabel>
#include <QStringList>

#include "SFControl.h"

class CSFQTStatic : public QLabel, public CSFStatic {
    Q_OBJECT

public:
    explicit CSFQTStatic(ISFStaticEvent* sink);
    ~CSFQTStatic() override;

    int Create(const wchar_t* text, unsigned long style, const RECT& rect, void* parent, unsigned id) override;
    void SetCursor() override {}
    int SetSkin() override { return 1; }
    void ShowWindow(int show) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    // Copies at most length - 1 characters and terminates; returns 0.
    int GetStaticText(wchar_t* buffer, int length) const override;
    void SetStaticText(const wchar_t* text) override;
    void SetTextAlignFlag(unsigned flags) override;
    unsigned GetTextAlignFlag() override;
    void SetTextColor(unsigned colour) override;
    void SetTextBold(int bold) override;
    void GetTextSize(int& width, int& height) override;
    void SetBgColor(unsigned colour, int fill) override;
    void SetTextSize(int size) override;
    void GetStaticCtrolPos(RECT& rect) override;
    void SetTextOffset(int offset) override;
    void SetWordWrap(int wrap) override;
    int GetWordWrap() override;
    void SetWrapAnywhere(int wrap) override;
    int GetWrapAnywher() override;
    void SetToolTipText(const wchar_t* text) override;
    void SetTooltipEnable(int enable) override;
    RECT GetGeometry() override;
    void EnableWindow(int enable) override;

    QColor TextColour() const { return m_textColour; }
    int PixelSize() const { return m_nPixelSize; }
    // The text's lines as the label draws them at its width.
    QStringList DrawnLines() const;

protected:
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QFont StyledFont() const;
    // Grows the geometry from area's top-left to fit the text measured with font.
    void FitText(const QRect& area, const QFont& font);

    int m_nID = -1;
    int m_nBold = 0;
    QColor m_textColour;
    QColor m_bgColour = QColor(Qt::white);
    unsigned m_nTextFlags = 0x81;
    int m_nPixelSize = 12;
    int m_nBgFill = 0;
    int m_nTextOffset = 0;
    int m_nWordWrap = 0;
    int m_nWrapAnywhere = 0;
    int m_nTooltipEnable = 1;
};
