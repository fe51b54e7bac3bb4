// The Qt view behind CSFView: a child widget hosting one page screen.
#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QWidget>

#include "SFWindow.h"

class QLayout;

class CSFQTView : public QWidget, public CSFView {
    Q_OBJECT

public:
    explicit CSFQTView(ISFViewEvent* sink);
    ~CSFQTView() override;

    // Right and bottom of rect are inclusive.
    int Create(const wchar_t* className, const wchar_t* windowName, unsigned long style, const RECT& rect,
               void* parent, unsigned id) override;
    void ShowWindow(int show) override;
    void SetBackground(const wchar_t* image) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void GetViewClientRect(RECT* rect) override;
    void GetViewWindowRect(RECT* rect) override;
    void Screen2Client(POINT* pt) override;
    void Screen2Client(RECT* rect) override;
    int isShow() override;
    int isWindow() override;
    int SubclassWindow() override;
    void* UnsubclassWindow() override;
    void SetRoundCornerRadius(unsigned radius) override;
    // Red bits 0-7, green 8-15, blue 16-23, alpha 255 minus bits 24-31.
    void SetBGClr(int colour) override;
    void SetFrameClr(unsigned colour, int on) override;
    void SetGridLayout(CSFGridLayout* layout) override;
    void SetHBoxLayout(CSFHBoxLayout* layout) override;
    void SetVBoxLayout(CSFVBoxLayout* layout) override;

    // Line up the widgets of one list cell: each becomes a child of the view,
    // keeps its size and goes to row top, right of the previous one of its list.
    void PlaceWidget(QWidget* w);
    void PlaceRadioBox(QWidget* radio);
    void PlaceProgressCtrl(QWidget* progress);
    void PlaceComboBox(QWidget* combo);
    void PlaceEditCtrl(QWidget* edit);

    // Set directly by the list control before placing.
    int m_nRowTop = 0;
    int m_nFixedLeft = 0;

protected:
    void customEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Adopt(QWidget* w, int x);
    void InstallLayout(QLayout* layout);

    QColor m_bgColor{92, 101, 118};
    QPixmap m_bgImage;
    int m_nFrameOn = 0;
    QColor m_frameColor{128, 128, 128};
    int m_nRadius = 0;
    unsigned m_nId = 0;
    QList<QWidget*> m_placedWidgets;
    QList<QWidget*> m_placedRadios;
    QList<QWidget*> m_placedProgress;
    QList<QWidget*> m_placedCombos;
    QList<QWidget*> m_placedEdits;
    QList<QWidget*> m_placedEditsAfterCombo;
};
