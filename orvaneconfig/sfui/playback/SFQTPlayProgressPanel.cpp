/*
 * Hosts the playback time line: the panel builds its child controls, keeps its own copy of each
 * added channel and routes every change through the shared PlayProgressState that the painting
 * child reads. Public calls such as positions, modes, zoom and highlight write that state and then
 * schedule a repaint of the painter. Painter signals come back through the On* slots and are
 * passed to the event sink together with the control id. OnPropertyChanged copies the state's zoom
 * and scroll into the slider and scroll bar while both connections are cut, so that copy does not
 * call the slots back. Layout and skin calls place the children and load images by fixed indices
 * into the style arrays.
 */
#include "SFQTPlayProgressPanel.h"

#include <cmath>
#include <new>
#include <vector>

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include "SFFactory.h"
#include "SFQtPlayProgressPainter.h"
#include "backend/SFQtProcess.h"
#include "controls/SFControlKit.h"
#include "controls/SFQTButton.h"
#include "controls/SFQTSliderCtrl.h"

namespace {

// Copies four entries of the panel style into a button style, in the order normal, hover, pressed,
// disabled.
ImageButtonStyle ButtonSkin(const ImagePlayProgressStyle& s, int normal, int hover, int pressed, int disabled)
{
    ImageButtonStyle b;
    b[0] = s[normal];
    b[1] = s[hover];
    b[2] = s[pressed];
    b[3] = s[disabled];
    return b;
}

} // namespace

// The state holds a reference to m_channels, so it sees every channel that AddChannel stores
// there.
CSFQTPlayProgressPanel::CSFQTPlayProgressPanel(IPlayProgressEvent* sink)
    : QWidget(nullptr), CSFPlayProgressPanel(sink), m_state(std::make_unique<PlayProgressState>(m_channels))
{
    m_btnDown = new CSFQTButton(nullptr);
    m_btnUp = new CSFQTButton(nullptr);
    m_scrollBar = new QScrollBar(Qt::Horizontal, this);
    m_slider = new CSFQTSliderCtrl(nullptr);
    m_slider->SetTooltipEnable(0, 0);
    m_btnZoomIn = new CSFQTButton(nullptr);
    m_btnZoomOut = new CSFQTButton(nullptr);
    m_timer = new QTimer(this);
    // The painter gets a raw pointer to the state, which the panel owns, and becomes a child of
    // the panel.
    m_painter = new SFQtPlayProgressPanel(m_state.get(), this);

    connect(m_btnDown, &QPushButton::clicked, this, &CSFQTPlayProgressPanel::OnSBDown);
    connect(m_btnUp, &QPushButton::clicked, this, &CSFQTPlayProgressPanel::OnSBUp);
    connect(m_btnZoomIn, &QPushButton::clicked, this, &CSFQTPlayProgressPanel::OnBtnZoomIn);
    connect(m_btnZoomOut, &QPushButton::clicked, this, &CSFQTPlayProgressPanel::OnBtnZoomOut);
    // The handle is kept so that OnPropertyChanged can cut this connection and ConnectScrollers
    // can make it again.
    m_barConnection = connect(m_scrollBar, &QScrollBar::valueChanged, this,
                              &CSFQTPlayProgressPanel::OnHorizontalBarValueChanged);
    connect(m_painter, &SFQtPlayProgressPanel::PropertyChanged, this, &CSFQTPlayProgressPanel::OnPropertyChanged);
    connect(m_painter, &SFQtPlayProgressPanel::HighlightChannelChanged, this,
            &CSFQTPlayProgressPanel::OnHighlightChannelChanged);
    connect(m_painter, &SFQtPlayProgressPanel::MouseOver, this, &CSFQTPlayProgressPanel::OnMouseOver);
    connect(m_painter, &SFQtPlayProgressPanel::PositionChanged, this, &CSFQTPlayProgressPanel::OnPositionChanged);
    connect(m_painter, &SFQtPlayProgressPanel::MousePress, this, &CSFQTPlayProgressPanel::OnMousePress);
    connect(m_painter, &SFQtPlayProgressPanel::MouseRelease, this, &CSFQTPlayProgressPanel::OnMouseRelease);
    m_sliderConnection =
        connect(m_slider, &QSlider::valueChanged, this, &CSFQTPlayProgressPanel::OnZoomerValueChanged);

    // Parenting these children here makes Qt delete them together with the panel.
    for (QWidget* child : std::vector<QWidget*>{m_btnDown, m_btnUp, m_slider, m_btnZoomIn, m_btnZoomOut})
        child->setParent(this);
}

CSFQTPlayProgressPanel::~CSFQTPlayProgressPanel()
{
    // The painting widget reads the state: it goes first.
    delete m_painter;
    // m_state is a member, so it is destroyed after this body but before the QWidget base deletes
    // the children. Deleting the painter here keeps it from outliving the state it reads.
    m_painter = nullptr;
}

void CSFQTPlayProgressPanel::Repaint()
{
    // Only the painter is scheduled for an update. The panel's own background and name-column
    // images are not redrawn.
    m_painter->update();
}

// ---------------------------------------------------------------------------
// Channels

void CSFQTPlayProgressPanel::AddChannel(const PPP_CHANNEL_INFO* info)
{
    // A null info is ignored.
    if (!info)
        return;
    const int id = info->channelId;
    // The panel keeps its own copy. A repeated id replaces the stored copy before the day table is
    // rebuilt from it.
    m_channels[id] = std::make_unique<PPP_CHANNEL_INFO>(*info);
    m_state->AddChannelDays(id);
    // The first channel added becomes the highlighted one, and the view is moved to the day of its
    // cursor.
    if (m_state->highlightChannel == -1) {
        m_state->highlightChannel = id;
        m_state->Navigate(id);
    }
    m_state->RecomputeRows();
    Repaint();
}

void CSFQTPlayProgressPanel::RemoveAllChannels()
{
    // The ids are copied first, so the removal does not walk the map it may change.
    std::vector<int> ids;
    for (const auto& c : m_channels)
        ids.push_back(c.first);
    for (int id : ids)
        RemoveChannel(id);
}

void CSFQTPlayProgressPanel::RemoveChannel(int channelId)
{
    // An unknown id changes nothing and does not repaint.
    if (!m_state->HasChannel(channelId))
        return;
    m_state->RemoveChannelState(channelId);
    m_state->RecomputeRows();
    Repaint();
}

const PPP_CHANNEL_INFO* CSFQTPlayProgressPanel::GetChannel(int channelId)
{
    return m_state->Channel(channelId);
}

void CSFQTPlayProgressPanel::ScrollLanes(int delta)
{
    // The first lane is moved by delta, and RecomputeRows rebuilds the shown lanes from it. The
    // public scroll calls and the two button slots all come here.
    m_state->firstRow += delta;
    m_state->RecomputeRows();
    Repaint();
}

void CSFQTPlayProgressPanel::ScrollChannelsDown()
{
    ScrollLanes(1);
}

void CSFQTPlayProgressPanel::ScrollChannelsUp()
{
    ScrollLanes(-1);
}

void CSFQTPlayProgressPanel::OnSBDown()
{
    ScrollLanes(1);
}

void CSFQTPlayProgressPanel::OnSBUp()
{
    ScrollLanes(-1);
}

// ---------------------------------------------------------------------------
// Cursors and modes

void CSFQTPlayProgressPanel::SetPosition(int channelId, int time)
{
    // While the mouse is held on the painter, outside updates are dropped so that they do not
    // override the drag.
    if (m_mousePressed)
        return;
    // The id -1 sets the common cursor, with no range check.
    if (channelId == -1) {
        m_state->commonPosition = time;
        Repaint();
        return;
    }
    int64_t min = 0, max = 0;
    // A channel without recordings, or whose span has no length, keeps its cursor.
    if (!m_state->Span(channelId, min, max) || max - min <= 0)
        return;
    // Times up to 10 s outside the span are accepted: for a span of 1000..2000, a time of
    // 990..2010 is taken and 989 is refused.
    if (time < min - 10 || time > max + 10)
        return;
    m_state->positions[channelId] = time;
    Repaint();
}

int CSFQTPlayProgressPanel::GetPosition(int channelId)
{
    if (channelId == -1)
        return m_state->commonPosition;
    auto it = m_state->positions.find(channelId);
    // A channel that has no cursor yet reads as 0.
    return it == m_state->positions.end() ? 0 : it->second;
}

int CSFQTPlayProgressPanel::SetPositionOffset(int channelId, int seconds)
{
    // This is refused while the mouse is held on this channel, or held on no channel at all
    // (pressed channel -1).
    if (m_mousePressed && (channelId == m_pressedChannel || m_pressedChannel == -1))
        return -1;
    int64_t min = 0, max = 0;
    // The offset counts from the earliest start. With min 1000 and max 4600, seconds 3600 gives
    // 4600 and 3601 is refused.
    if (!m_state->Span(channelId, min, max) || seconds < 0 || min + seconds > max)
        return -1;
    m_state->positions[channelId] = static_cast<int>(min + seconds);
    Repaint();
    return 0;
}

void CSFQTPlayProgressPanel::SetHighlightChannel(int channelId)
{
    PlayProgressState& st = *m_state;
    // An unknown id clears the highlight. A known id that differs from the current one moves the
    // view to its cursor day.
    if (st.HasChannel(channelId)) {
        if (channelId != st.highlightChannel) {
            st.highlightChannel = channelId;
            st.Navigate(channelId);
        }
        // If the lane is not shown, it becomes the first shown row.
        if (!st.InLanes(channelId)) {
            st.firstRow = st.IndexOf(channelId);
            st.RecomputeRows();
        }
        // The bars are synced again because Navigate may have changed the zoom or scroll.
        OnPropertyChanged();
    } else {
        st.highlightChannel = -1;
    }
    Repaint();
}

void CSFQTPlayProgressPanel::SetSingleRecordMode(int channelId, bool on)
{
    PlayProgressState& st = *m_state;
    // The mode and channel are stored even for an unknown id. Only a known id resets the
    // single-record zoom and scroll.
    st.singleRecordMode = on;
    st.singleChannel = channelId;
    if (st.HasChannel(channelId)) {
        st.singleZoom = 1;
        st.singleZoomMax = 1;
        st.singleScroll = 0;
    }
    // Resize(0) recomputes the widths for the new mode without widening the view.
    st.Resize(0);
    OnPropertyChanged();
    Repaint();
}

void CSFQTPlayProgressPanel::ShowCommonPosition(bool on)
{
    m_state->commonPositionMode = on;
    Repaint();
}

void CSFQTPlayProgressPanel::EnableCut(bool on)
{
    // The mode is only stored. The next repaint shows it.
    m_state->cutMode = on;
}

void CSFQTPlayProgressPanel::ScrollToTime(int time)
{
    PlayProgressState& st = *m_state;
    // Only the time of day is used. In single-record mode it is scaled by the span length and
    // centred. For example, singleWidth 2000, span 3600 s, ofDay 1800 and view 800 give 1000 − 400
    // = 600, clamped to 0..1200.
    const int64_t ofDay = PppSecondsOfDay(time);
    if (st.singleRecordMode) {
        int64_t min = 0, max = 0;
        if (st.Span(st.singleChannel, min, max) && max - min > 0)
            st.singleScroll = static_cast<int>(PppClamp(st.singleWidth * ofDay / (max - min) - st.viewWidth / 2, 0,
                                                        static_cast<int64_t>(st.singleWidth) - st.viewWidth));
    } else {
        // In day mode the time goes to the left edge: dayWidth 4000, view 800 and noon (43200 s)
        // give scroll 2000, which is within 0..3200.
        st.dayScroll = static_cast<int>(
            PppClamp(st.dayWidth * ofDay / 86400, 0, static_cast<int64_t>(st.dayWidth) - st.viewWidth));
    }
    OnPropertyChanged();
    Repaint();
}

void CSFQTPlayProgressPanel::SetCutPosition(unsigned index, double time)
{
    // A time that is no number or lies beyond 32 bits has no place on the line.
    if (m_painter->IsDragging() || index >= 2 || !m_state->cutMode || !std::isfinite(time) ||
        std::fabs(time) >= 2147483648.0)
        return;
    // Only mark 0 or 1 is written, and the time is truncated toward zero.
    m_state->cutMarks[index] = static_cast<int32_t>(time);
    Repaint();
}

void CSFQTPlayProgressPanel::SetRecordTypeMask(int mask)
{
    m_state->recordTypeMask = mask;
    Repaint();
}

// ---------------------------------------------------------------------------
// Zoom and scrolling

void CSFQTPlayProgressPanel::SetZoom(int value)
{
    // This goes through the same path as the slider. OnPropertyChanged then moves the slider to
    // the resulting zoom.
    OnZoomerValueChanged(value);
}

void CSFQTPlayProgressPanel::OnZoomerValueChanged(int value)
{
    PlayProgressState& st = *m_state;
    m_zoomValue = value;
    if (st.singleRecordMode) {
        // In single-record mode the value is only stored. The scroll resets, and the width fits
        // the view, only when the channel has a cursor.
        if (st.positions.count(st.singleChannel)) {
            st.singleScroll = 0;
            st.singleWidth = st.viewWidth;
        }
    } else {
        // The zoom is anchored at the view centre unless the highlighted lane is shown and its
        // cursor (or the common cursor) lies inside the view.
        int anchor = st.viewWidth / 2;
        const int h = st.highlightChannel;
        if (h != -1 && st.InLanes(h)) {
            auto cursor = st.positions.find(h);
            bool known = true;
            int64_t x = 0;
            if (st.commonPositionMode)
                x = st.XOfTime(st.commonPosition);
            else if (cursor != st.positions.end())
                x = st.XOfTime(cursor->second);
            else
                known = false;
            // The anchor is the cursor's x minus the scroll. For example, x 1500 with dayScroll
            // 1200 and view 800 gives anchor 300. A result of −1 from XOfTime gives a ≤ 0 and
            // falls back to the centre.
            const int64_t a = x - st.dayScroll;
            if (known && a > 0 && a < st.viewWidth)
                anchor = static_cast<int>(a);
        }
        st.ZoomDayTo(value, anchor);
    }
    OnPropertyChanged();
    Repaint();
}

void CSFQTPlayProgressPanel::OnBtnZoomIn()
{
    m_slider->SetPos(m_slider->GetPos() - 1);
}

void CSFQTPlayProgressPanel::OnBtnZoomOut()
{
    m_slider->SetPos(m_slider->GetPos() + 1);
}

// Each call must follow a disconnect of both connections, or the slots would be connected twice
// and run twice per change.
void CSFQTPlayProgressPanel::ConnectScrollers()
{
    m_barConnection =
        connect(m_scrollBar, &QScrollBar::valueChanged, this, &CSFQTPlayProgressPanel::OnHorizontalBarValueChanged);
    m_sliderConnection =
        connect(m_slider, &QSlider::valueChanged, this, &CSFQTPlayProgressPanel::OnZoomerValueChanged);
}

void CSFQTPlayProgressPanel::OnPropertyChanged()
{
    const PlayProgressState& st = *m_state;
    // With both connections cut, setting the range and value does not call the scroll or zoom
    // slots back.
    disconnect(m_barConnection);
    disconnect(m_sliderConnection);
    if (st.singleRecordMode) {
        // In single-record mode the slider spans 0..singleZoomMax at position 1. The bar range is
        // the content width beyond the view, and 0 when the content fits.
        m_slider->SetRange(0, st.singleZoomMax, 0);
        m_slider->SetPos(1);
        m_scrollBar->setRange(0, std::max(0, st.singleWidth - st.viewWidth));
        m_scrollBar->setValue(st.singleScroll);
    } else {
        // In day mode the slider spans 1..100 and shows dayZoom.
        m_slider->SetRange(1, 100, 0);
        m_slider->SetPos(st.dayZoom);
        m_scrollBar->setRange(0, std::max(0, st.dayWidth - st.viewWidth));
        m_scrollBar->setValue(st.dayScroll);
    }
    ConnectScrollers();
}

void CSFQTPlayProgressPanel::OnHorizontalBarValueChanged(int value)
{
    // The bar drives the scroll of the current mode only.
    if (m_state->singleRecordMode)
        m_state->singleScroll = value;
    else
        m_state->dayScroll = value;
    Repaint();
}

void CSFQTPlayProgressPanel::OnTimer()
{
    PlayProgressState& st = *m_state;
    // Channel 0's cursor advances one second per tick in single-record mode and wraps to the span
    // start. With min 1000 and max 1005, a cursor at 1005 goes to 1000.
    auto cursor = st.positions.find(0);
    int64_t min = 0, max = 0;
    if (!st.singleRecordMode || cursor == st.positions.end() || !st.Span(0, min, max))
        return;
    cursor->second = cursor->second + 1 > max ? static_cast<int>(min) : cursor->second + 1;
    Repaint();
}

// ---------------------------------------------------------------------------
// Notifications

void CSFQTPlayProgressPanel::OnHighlightChannelChanged(int channel)
{
    // This is forwarded only when a sink is set, together with the control id from Create.
    if (m_pEvent)
        m_pEvent->OnSetHighlight(m_controlId, channel);
}

void CSFQTPlayProgressPanel::OnMousePress(int channel)
{
    // A press and its release bracket a drag. SetPosition and SetPositionOffset check these
    // fields.
    m_mousePressed = true;
    m_pressedChannel = channel;
}

void CSFQTPlayProgressPanel::OnMouseRelease(int)
{
    m_mousePressed = false;
    m_pressedChannel = -1;
}

void CSFQTPlayProgressPanel::OnMouseOver(int channel, QPoint global, int time)
{
    // The global point is passed on to the sink as a POINT.
    if (m_pEvent)
        m_pEvent->OnMouseOverChannel(m_controlId, channel, POINT{global.x(), global.y()}, time);
}

void CSFQTPlayProgressPanel::OnPositionChanged(int channel, int record, int pos, bool firstMark, bool move)
{
    // firstMark selects VIDEOCUT_FIRST_MARK, and any other mark is reported as VIDEOCUT_OTHER.
    if (m_pEvent)
        m_pEvent->OnPositionChanged(m_controlId, channel, record, pos,
                                    firstMark ? VIDEOCUT_FIRST_MARK : VIDEOCUT_OTHER, move);
}

void CSFQTPlayProgressPanel::leaveEvent(QEvent* e)
{
    // The sink is told first, then the base class handles the event.
    if (m_pEvent)
        m_pEvent->PPP_OnMouseLeave(m_controlId);
    QWidget::leaveEvent(e);
}

// ---------------------------------------------------------------------------
// Window, layout and skin

int CSFQTPlayProgressPanel::Create(int, int, int, const RECT& rect, void* parent, UINT id)
{
    // Here right and bottom are taken as exclusive (width = right − left). The call always reports
    // 1.
    setParent(static_cast<QWidget*>(parent));
    setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    m_controlId = id;
    return 1;
}

void CSFQTPlayProgressPanel::ShowWindow(int show)
{
    setVisible(show != 0);
}

void CSFQTPlayProgressPanel::MoveWindow(RECT* rect)
{
    // This overload takes right and bottom as inclusive: left 0 and right 99 give a width of 100.
    if (rect)
        MoveWindow(rect->left, rect->top, rect->right - rect->left + 1, rect->bottom - rect->top + 1);
}

void CSFQTPlayProgressPanel::MoveWindow(int x, int y, int w, int h)
{
    setGeometry(x, y, w, h);
}

void CSFQTPlayProgressPanel::resizeEvent(QResizeEvent* e)
{
    PlayProgressState& st = *m_state;
    const QSize old = e->oldSize();
    // Nothing is relaid before SetLayout gives a row area, or while the old width is not wider
    // than that area. For example, Qt's first resize reports an old width of −1.
    if (st.rowArea.isEmpty() || old.width() <= st.rowArea.width()) {
        QWidget::resizeEvent(e);
        return;
    }
    // The change in size moves the lane buttons, grows the painter and shifts the bar down. The
    // bar then takes the time-area width that Resize produced.
    const int dx = e->size().width() - old.width();
    const int dy = e->size().height() - old.height();
    st.Resize(dx);
    m_btnUp->move(m_btnUp->pos() + QPoint(dx, dy));
    m_btnDown->move(m_btnDown->pos() + QPoint(dx, dy));
    m_painter->resize(m_painter->width() + dx, m_painter->height() + dy);
    m_scrollBar->setGeometry(m_scrollBar->x(), m_scrollBar->y() + dy, st.timeArea.width(), m_scrollBar->height());
    OnPropertyChanged();
    QWidget::resizeEvent(e);
}

void CSFQTPlayProgressPanel::SetLayout(const PlayProgressLayoutStyle* layout, int)
{
    if (!layout)
        return;
    const PlayProgressLayoutStyle& l = *layout;
    PlayProgressState& st = *m_state;
    // The skin rectangles come from entries 0..5, 13 and 26..29, and the slider images from
    // entries 6..12.
    st.timeArea = SFParseSkinRect(l[0]);
    st.rowArea = SFParseSkinRect(l[1]);
    st.prevDayArea = SFParseSkinRect(l[2]);
    st.nextDayArea = SFParseSkinRect(l[3]);
    st.Resize(0);
    m_painter->setGeometry(SFParseSkinRect(l[4]));
    m_btnUp->setGeometry(SFParseSkinRect(l[26]));
    m_btnDown->setGeometry(SFParseSkinRect(l[27]));
    m_nameColumnRect = SFParseSkinRect(l[5]);
    m_painter->SetNameLeft(m_nameColumnRect.left());
    m_btnZoomIn->setGeometry(SFParseSkinRect(l[28]));
    m_btnZoomOut->setGeometry(SFParseSkinRect(l[29]));
    m_slider->setGeometry(SFParseSkinRect(l[13]));
    ImageSliderStyle sliderSkin;
    for (int k = 0; k < 7; ++k)
        sliderSkin[k] = l[6 + k];
    m_slider->SetSkin(&sliderSkin);
    // The bar sits right under the time area with its bottom 20 px below its top. Its page step is
    // one bar width and its single step a tenth of that.
    QRect bar = st.timeArea.translated(0, st.timeArea.height());
    bar.setBottom(bar.top() + 20);
    m_scrollBar->setGeometry(bar);
    m_scrollBar->setRange(0, 0);
    m_scrollBar->setPageStep(bar.width());
    m_scrollBar->setSingleStep(bar.width() / 10);
    OnPropertyChanged();
}

void CSFQTPlayProgressPanel::SetSkin(const ImagePlayProgressStyle* style)
{
    if (!style)
        return;
    const ImagePlayProgressStyle& s = *style;
    // The lane buttons use a separate image for each state. Each zoom button uses one image for
    // all four states.
    ImageButtonStyle up = ButtonSkin(s, 24, 25, 26, 28);
    ImageButtonStyle down = ButtonSkin(s, 29, 30, 31, 33);
    ImageButtonStyle in = ButtonSkin(s, 35, 35, 35, 35);
    ImageButtonStyle out = ButtonSkin(s, 37, 37, 37, 37);
    m_btnUp->SetSkin(&up);
    m_btnDown->SetSkin(&down);
    m_btnZoomIn->SetSkin(&in);
    m_btnZoomOut->SetSkin(&out);
    // The painter images come from entries 43..48, and the name-column image from entry 49.
    for (int k = 0; k < 6; ++k)
        m_painter->SetImage(k, SFLoadSkinPixmap(s[43 + k]));
    m_nameColumnImage = SFLoadSkinPixmap(s[49]);
    update();
}

void CSFQTPlayProgressPanel::SetBkImage(const wchar_t* file)
{
    if (!file)
        return;
    m_bkImage = SFLoadSkinPixmap(file);
    update();
}

void CSFQTPlayProgressPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The background is stretched over the whole panel. The name-column image fills the rectangle
    // taken from the layout.
    if (!m_bkImage.isNull())
        p.drawPixmap(rect(), m_bkImage);
    if (!m_nameColumnImage.isNull())
        p.drawPixmap(m_nameColumnRect, m_nameColumnImage);
}

CSFPlayProgressPanel* CreateSFPlayProgressPanel(IPlayProgressEvent* sink)
{
    // The nothrow form gives a null pointer instead of throwing when the allocation fails.
    return new (std::nothrow) CSFQTPlayProgressPanel(sink);
}
