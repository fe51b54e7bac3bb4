// Picture controls of the Qt back end: a plain stretched picture with a centred
// text, and an image viewer that zooms with the wheel, pans by dragging, goes
// full screen on a double click and marks points.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QPointF>
#include <QRect>
#include <QVector>

#include "SFMedia.h"

// What both picture kinds share: a label with an id, placed like every control.
class CSFQTPictureLabel : public QLabel, public CSFPictureCtrl {
    Q_OBJECT

public:
    explicit CSFQTPictureLabel(ISFPictureCtrlEvent* sink);
    ~CSFQTPictureLabel() override;

    int Create(const wchar_t* text, unsigned long style, const RECT& rect, void* parent, unsigned id) override;
    void SetCursor() override {}
    int SetSkin() override { return 1; }
    void ShowWindow(int show) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void* GetHWnd() override { return static_cast<QWidget*>(this); }
    void SetWindowTextW(const wchar_t* text) override;

protected:
    int m_nCtrlId = -1;
};

class CSFQTPictureCtrl : public CSFQTPictureLabel {
    Q_OBJECT

public:
    explicit CSFQTPictureCtrl(ISFPictureCtrlEvent* sink);
    ~CSFQTPictureCtrl() override;

    // fullPath false: name is relative to the skin root.
    void SetImage(const wchar_t* name, bool fullPath) override;
    void SetImageWithPath(const wchar_t* path) override;
    void SetMaxHeight(int h) override { setMaximumHeight(h); }
    void SetMaxWidth(int w) override { setMaximumWidth(w); }
    void SetMinWidth(int w) override { setMinimumWidth(w); }

    const QPixmap& Image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPixmap m_image;
};

class CSFQTPictureCtrlEx : public CSFQTPictureLabel {
    Q_OBJECT

public:
    explicit CSFQTPictureCtrlEx(ISFPictureCtrlEvent* sink);
    ~CSFQTPictureCtrlEx() override;

    void SetImage(const wchar_t* name, bool fullPath) override;
    void SetImageWithPath(const wchar_t* path) override;
    void SetDragEnable(int enable) override;
    void ShowFullScreen(bool on) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void setCurrentPos(QPointF p) override;
    void addPos(QPointF p) override;
    void deletePos(QPointF p) override;
    void clearPos() override;
    void setPos(QVector<QPointF> points) override;
    void refresh() override { update(); }
    void drawPoint(QPointF p) override;
    void setScaleValue(int zoom, QPointF point) override;
    void setMovedXY(int dx, int dy) override;
    void setShowXY(int x, int y) override;

    // State the screen's events are built from, for tests.
    double Zoom() const { return m_dZoom; }
    int ViewX() const { return m_nViewX; }
    int ViewY() const { return m_nViewY; }
    bool IsFullScreen() const { return m_bIsFullScreen; }
    QPointF CurrentPos() const { return m_ptCurrent; }
    QPointF SentPos() const { return m_ptSent; }
    const QVector<QPointF>& Points() const { return m_points; }
    bool IsDragEnabled() const { return m_bDrag; }
    // Widget to image coordinates as presses and the wheel use them.
    QPointF WidgetToImage(const QPointF& p) const;
    QPointF ImageToWidget(const QPointF& p) const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    unsigned Id() const { return static_cast<unsigned>(m_nCtrlId); }

    QPixmap m_image;
    QPixmap m_zoomed;
    QRect m_normalGeometry;
    bool m_bIsFullScreen = false;
    QPointF m_ptCurrent{-1, -1};
    QPointF m_ptSent{-1, -1};
    QPointF m_ptZoom{1, 1};
    QVector<QPointF> m_points;
    int m_nImageW = 0;
    int m_nImageH = 0;
    double m_dZoom = 1;
    bool m_bRescale = false;
    bool m_bPressing = false;
    QPointF m_ptPress{0, 0};
    QPointF m_ptDrag{0, 0};
    bool m_bViewMoved = false;
    int m_nDragX = 0;
    int m_nDragY = 0;
    int m_nViewX = 0;
    int m_nViewY = 0;
};

CSFPictureCtrl* CreateSFPictureCtrl(ISFPictureCtrlEvent* sink);
CSFPictureCtrl* CreateSFPictureCtrlEx(ISFPictureCtrlEvent* sink);
