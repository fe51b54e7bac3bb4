// Qt video window: sub-windows placed on the windows of a split-screen layout, each
// with a play surface that draws the frames handed to the control, a focused
// sub-window, exchange by dragging, zooming, a button bar under the pointer and a
// layout editing mode.
#pragma once

#include <map>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QWidget>

#include "SFEvent.h"
#include "SFMedia.h"
#include "video/SFQTVideoWindowLayout.h"

class CSFQTButton;
class CSFQTRadioBox;

// Draws one sub-window's picture, or the no-video picture centred on its colour.
class CSFQTVideoWindowPlayWnd : public QWidget {
public:
    explicit CSFQTVideoWindowPlayWnd(QWidget* parent);

    // Aspect w:h; a side <= 0 means none (the area itself is used).
    void SetAspect(int w, int h) { m_aspect = QSize(w, h); }
    // Fits the surface into area (sub-window coordinates); see the .cpp.
    void FitInto(const QRect& area);
    void ResetToFit();
    // Moves the geometry so that it covers the fit rectangle.
    QRect CoverFit(QRect g) const;
    void SetVideo(bool on);
    // Copies a width x height 32-bit frame; a non-drawing type only stores it.
    void Render(const unsigned char* data, int type, int width, int height);
    void SetColour(const QColor& c) { m_colour = c; }
    void SetBackground(const QPixmap* picture) { m_background = picture; }
    // Grows (steps < 0, wheel towards the user) or shrinks the source rectangle
    // around the point, a fraction of the surface.
    void ZoomSource(int direction, double fx, double fy);

    bool HasVideo() const { return m_video; }
    bool IsZoomed() const { return m_zoomed; }
    void SetZoomed(bool on) { m_zoomed = on; }
    QRect FitRect() const { return m_fit; }
    QRect HomeRect() const { return m_home; }
    QSize Aspect() const { return m_aspect; }
    QRect SourceRect() const { return m_source; }
    QSize PictureSize() const { return QSize(m_picWidth, m_picHeight); }
    int RenderType() const { return m_renderType; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    QRect m_home;
    QSize m_aspect;
    QColor m_colour = QColor(92, 101, 118);
    bool m_video = false;
    bool m_pressed = false;
    bool m_zoomed = false;
    QRect m_fit;
    QPoint m_pressPicture;
    int m_renderType = 0;
    int m_picWidth = 0;
    int m_picHeight = 0;
    QRect m_source;
    bool m_hasPicture = false;
    QImage m_picture;
    const QPixmap* m_background = nullptr;
};

class CSFQTVideoWindowSubWnd : public QWidget {
public:
    CSFQTVideoWindowSubWnd(QWidget* parent, int id);

    int Id() const { return m_id; }
    CSFQTVideoWindowPlayWnd* Play() const { return m_play; }
    QRect Slot() const { return m_slot; }
    // Takes a window rectangle: the geometry is 2 px inside, the surface fitted again.
    void PlaceOn(const QRect& slot);
    void SetColour(const QColor& c);
    void SetVideo(bool on);
    bool HasVideo() const { return m_video; }
    void ClearMaximised() { m_maximised = false; }
    bool IsMaximised() const { return m_maximised; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int m_id;
    CSFQTVideoWindowPlayWnd* m_play;
    QRect m_slot;
    QColor m_colour = QColor(92, 101, 118);
    bool m_video = false;
    bool m_maximised = false;
};

class CSFQTVideoWindow : public QWidget, public CSFVideoWindow, public ISFRadioBoxEvent {
    Q_OBJECT

public:
    CSFQTVideoWindow(int mode, ISFVideoWindowEvent* sink, int rows, int columns);
    ~CSFQTVideoWindow() override;

    int Create(const wchar_t* text, const RECT& rect, void* parent, unsigned id) override;
    int SetSkin(ImageVideoWindowStyle* style) override;
    void ShowWindow(int show) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void* GetLayoutOverView(int, int, unsigned long, unsigned long) override { return nullptr; }
    int GetLayoutOverView(void*, int, int, unsigned long, unsigned long) override { return 0; }
    VIDEOWINDOWMODE GetVideoWindowMode() override { return m_mode; }
    int SetRows(int rows) override;
    int SetColumns(int columns) override;
    void SetSubWinProportion(int w, int h) override;
    int SetLayout(const char* text) override;
    int GetLayout(char* buffer, int size) override;
    int SetDefaultLayout(DEFAULT_LAYOUT preset) override;
    HWND__* GetSubWinHandle(int index) override;
    int GetCurrentSubWinIndex() override;
    int GetSubWinID(int index) override;
    int GetSubWinIndexFromID(int id) override;
    int GetCurrentSubWinCount() override { return m_layout.GetCount(); }
    void SetSubWinVideo(int index, int on) override;
    void SetSubWinVideoByID(int id, int on) override;
    void SetDragMode(int on) override { m_dragMode = on; }
    void SetFrameZoomMode(int on) override { m_frameZoom = on; }
    int IsEnableFrameZoom() override { return m_frameZoom; }
    void SetDrawOSDHandle(int, void*) override {}
    void GetFrameOSDRect(RECT& rect) override;
    void SetDragSubWinCursor(unsigned, unsigned) override {}
    void SetSubWinCtrlsVisible(int on) override { m_controlsVisible = on; }
    void SetSubWinRecordState(int id, int state) override;
    void EableSubWinExchange(int on) override { m_exchange = on; }
    void ResetSubWinSizeToMin(int index) override;
    void ResetSubWinSizeToMinByID(int id) override;
    int SetFocusSubWin(int id) override;
    void SetActiveCheckMode(int on) override;
    void SetUpdatesEnabled(int index, bool on) override;
    void SetFocus(int index) override;
    int RenderSubWin(int id, unsigned char* data, RENDER_DATA_TYPE type, int width, int height) override;

    // The record toggle reports here.
    void RADIO_OnClicked(int checked, int id, POINT point) override;

    // For tests and the demo: what the control holds.
    const CQTVideoWindowLayout& Layout() const { return m_layout; }
    CSFQTVideoWindowSubWnd* SubWindowAt(int position) const;
    int FocusedIndex() const { return m_focused; }
    QWidget* BarButton(int controlId) const;
    QRegion Highlighted() const { return m_highlighted; }

    // The largest frame side RenderSubWin takes.
    static constexpr int kMaxFrameSide = 16384;

signals:
    void LayoutChanged();

public slots:
    void OnBnClickedVideoClose();
    void OnBnClickedVideoSnap();
    void OnBnClickedVideoProperty();
    void CastLayoutChangedEvent();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void leaveEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool VideoMode() const { return m_mode == 0; }
    // First visible sub-window (in position order) whose slot holds the point; -1 for none.
    int PositionAt(const QPoint& p) const;
    int PositionOfId(int id) const;
    // Places positions 0, 1, ... on the layout's windows while it has them.
    void PlaceSubWindows();
    void FocusPosition(int position);
    void MoveBar(const QPoint& p);
    void GiveBackBar();
    void FrameZoom(CSFQTVideoWindowPlayWnd* play, QRect r);
    void ZoomSurface(CSFQTVideoWindowPlayWnd* play, int direction, const QPoint& atPlay);
    QRect DrawnRect(CSFQTVideoWindowPlayWnd* play, const QPoint& controlPoint, int cut) const;
    void ButtonEvent(QWidget* button, void (ISFVideoWindowEvent::*event)(int, int));
    void EditMove(const QPoint& p);

    VIDEOWINDOWMODE m_mode;
    std::map<int, CSFQTVideoWindowSubWnd*> m_subWindows;
    CQTVideoWindowLayout m_layout;
    int m_capacityRows;
    int m_capacityColumns;
    int m_pressedIndex = -1;
    int m_focused = 0;
    int m_barThickness = 2;
    int m_dashThickness = 4;
    QSize m_zoomLimit;
    int m_id = -1;
    QPixmap m_background;
    QColor m_colours[6];
    CSFQTButton* m_close = nullptr;
    CSFQTButton* m_snap = nullptr;
    CSFQTButton* m_property = nullptr;
    CSFQTRadioBox* m_record = nullptr;
    QRegion m_highlighted;
    int m_dragMode = 0;
    bool m_pressed = false;
    int m_exchange = 1;
    int m_frameZoom = 0;
    int m_activeCheck = 0;
    int m_controlsVisible = 1;
    QSize m_buttonSize = QSize(16, 16);
    QPoint m_pressPoint;
    QPoint m_zoomStart;
    QRect m_drawn = QRect(QPoint(0, 0), QPoint(-1, -1));
    std::map<int, int> m_recordStates;
    CSFQTVideoWindowSubWnd* m_barOwner = nullptr;
};
