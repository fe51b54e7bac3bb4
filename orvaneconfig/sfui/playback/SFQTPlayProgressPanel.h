// Qt playback time-line panel: channel lanes over a day (or one recording), day
// arrows, a scroll bar, a zoom slider with its buttons and two lane-scroll buttons.
// The drawing and the mouse live in its child SFQtPlayProgressPanel.
#pragma once

#include <memory>

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "PlayProgressState.h"
#include "SFMedia.h"

// These classes are only used through pointers here, so forward declarations are enough.
class CSFQTButton;
class CSFQTSliderCtrl;
class QScrollBar;
class QTimer;
class SFQtPlayProgressPanel;

// Implements CSFPlayProgressPanel on a QWidget. Each setter writes the shared PlayProgressState
// and repaints through the painter child, and the painter's signals return through the slots to
// the IPlayProgressEvent sink.
class CSFQTPlayProgressPanel : public QWidget, public CSFPlayProgressPanel {
    Q_OBJECT

public:
    explicit CSFQTPlayProgressPanel(IPlayProgressEvent* sink);
    ~CSFQTPlayProgressPanel() override;

    void AddChannel(const PPP_CHANNEL_INFO* info) override;
    void RemoveAllChannels() override;
    void RemoveChannel(int channelId) override;
    const PPP_CHANNEL_INFO* GetChannel(int channelId) override;
    void SetBkImage(const wchar_t* file) override;
    void SetZoom(int value) override;
    void SetRecordTypeMask(int mask) override;
    int Create(int, int, int, const RECT& rect, void* parent, UINT id) override;
    void ShowWindow(int show) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void SetPosition(int channelId, int time) override;
    int GetPosition(int channelId) override;
    // 0 when the cursor moved, -1 when refused.
    int SetPositionOffset(int channelId, int seconds) override;
    void SetHighlightChannel(int channelId) override;
    void SetSingleRecordMode(int channelId, bool on) override;
    void ScrollChannelsDown() override;
    void ScrollChannelsUp() override;
    // The second argument is ignored.
    void SetLayout(const PlayProgressLayoutStyle* layout, int) override;
    void SetSkin(const ImagePlayProgressStyle* style) override;
    void ShowCommonPosition(bool on) override;
    void EnableCut(bool on) override;
    void ScrollToTime(int time) override;
    void SetCutPosition(unsigned index, double time) override;

    // For tests and the demo: the shared state and the children.
    PlayProgressState& State() { return *m_state; }
    SFQtPlayProgressPanel* Painter() const { return m_painter; }
    CSFQTSliderCtrl* ZoomSlider() const { return m_slider; }
    QScrollBar* ScrollBar() const { return m_scrollBar; }
    CSFQTButton* LaneUpButton() const { return m_btnUp; }
    CSFQTButton* LaneDownButton() const { return m_btnDown; }
    CSFQTButton* ZoomInButton() const { return m_btnZoomIn; }
    CSFQTButton* ZoomOutButton() const { return m_btnZoomOut; }
    bool IsMousePressed() const { return m_mousePressed; }
    int ZoomValue() const { return m_zoomValue; }
    unsigned ControlId() const { return m_controlId; }

public slots:
    void OnSBDown();
    void OnSBUp();
    void OnBtnZoomIn();
    void OnBtnZoomOut();
    void OnHorizontalBarValueChanged(int value);
    // This is also connected to the painter's PropertyChanged, so changes made by the painter
    // resync the slider and scroll bar.
    void OnPropertyChanged();
    void OnTimer();
    void OnZoomerValueChanged(int value);
    void OnHighlightChannelChanged(int channel);
    void OnMousePress(int channel);
    void OnMouseRelease(int channel);
    void OnMouseOver(int channel, QPoint global, int time);
    void OnPositionChanged(int channel, int record, int pos, bool firstMark, bool move);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    // The single path for lane scrolling, shared by the public scroll calls and the two button
    // slots.
    void ScrollLanes(int delta);
    void ConnectScrollers();
    void Repaint();

    CSFQTButton* m_btnDown = nullptr;
    CSFQTButton* m_btnUp = nullptr;
    QScrollBar* m_scrollBar = nullptr;
    CSFQTSliderCtrl* m_slider = nullptr;
    CSFQTButton* m_btnZoomIn = nullptr;
    CSFQTButton* m_btnZoomOut = nullptr;
    QTimer* m_timer = nullptr;
    SFQtPlayProgressPanel* m_painter = nullptr;
    QPixmap m_bkImage;
    QPixmap m_nameColumnImage;
    QRect m_nameColumnRect;
    // Sent with every notification to the sink. It stays all-ones until Create sets it.
    unsigned m_controlId = static_cast<unsigned>(-1);
    // The last value passed to OnZoomerValueChanged. It is only stored and read back by ZoomValue.
    int m_zoomValue = 1;
    bool m_mousePressed = false;
    // Set by the painter's press and cleared on release. The value −1 while pressed makes
    // SetPositionOffset refuse every channel.
    int m_pressedChannel = -1;
    // Built in the constructor over m_channels and read by the painter through a raw pointer.
    std::unique_ptr<PlayProgressState> m_state;
    // The handles that OnPropertyChanged cuts and ConnectScrollers makes again.
    QMetaObject::Connection m_barConnection;
    QMetaObject::Connection m_sliderConnection;
};
