// The time-line panel's drawing surface: lanes, scale, recordings, cursors and cut
// range, and every mouse action on them, reported through its signals.
#pragma once

#include <vector>

#include <QPixmap>
#include <QString>
#include <QWidget>

#include "PlayProgressState.h"

class SFQtPlayProgressPanel : public QWidget {
    Q_OBJECT

public:
    SFQtPlayProgressPanel(PlayProgressState* state, QWidget* panel);

    // Images 0, 1 are kept only; 2-5 previous day disabled, enabled, next day
    // disabled, enabled.
    void SetImage(int index, const QPixmap& image);
    bool IsDragging() const { return m_dragging; }
    // Where lane names start (the left of the name column).
    void SetNameLeft(int left);

    // The scale labels of the last paint, left to right.
    struct ScaleLabel {
        QString text;
        QRect box;
    };
    const std::vector<ScaleLabel>& ScaleLabels() const { return m_scaleLabels; }

signals:
    void PropertyChanged();
    void HighlightChannelChanged(int channel);
    void MousePress(int channel);
    void MouseRelease(int channel);
    void MouseOver(int channel, QPoint global, int time);
    void PositionChanged(int channel, int record, int pos, bool firstMark, bool move);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void PaintSingle(QPainter& p);
    void PaintDay(QPainter& p);
    void PaintScale(QPainter& p);
    void PaintCursorLabel(QPainter& p, int x, const QRect& band, int64_t seconds, const QColor& fill);
    // Lane (0-3) under y for the hit test, -1 on a boundary or outside.
    int LaneAt(int y) const;
    int LaneChannel(int lane) const;
    int ClampedX(int x) const;
    // Channel's midnight at the current day step; false when it has no dates.
    bool DayStart(int channel, int64_t& midnight) const;
    void CutUpdate(int x, bool move);
    bool ReleaseOnArrow(const QPoint& pt);

    PlayProgressState* m_state;
    QWidget* m_panel;
    bool m_dragging = false;
    int m_pressedLane = -1;
    int m_nameLeft = 0;
    QPixmap m_images[6];
    std::vector<ScaleLabel> m_scaleLabels;
};
