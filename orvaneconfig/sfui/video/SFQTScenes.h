// Small drawing controls without a sink: the focus chart, the horizontal field-of-view
// scene with its draggable marker, and the simulation scene.
#pragma once

#include <QPixmap>
#include <QPolygonF>
#include <QString>
#include <QVector>
#include <QWidget>

#include "SFMedia.h"

// Both a QWidget that paints itself and a CSFVideoInFocus, so the interface calls and Qt painting
// act on the same object and the same fields.
class CSFQTVideoInFocus : public QWidget, public CSFVideoInFocus {
public:
    // Values beyond this count are refused.
    static constexpr int kMaxPoints = 1000;

    CSFQTVideoInFocus();

    int Create(const wchar_t* text, unsigned long style, const RECT& rect, void* parent, unsigned id) override;
    // SetSkin reports 1 without reading the style, and both MoveWindow forms leave the geometry as
    // it is, so this chart can only be placed through QWidget calls.
    int SetSkin(ImageButtonStyle*) override { return 1; }
    void MoveWindow(RECT*) override {}
    void MoveWindow(int, int, int, int) override {}
    int AddPointY(int value) override;
    void SetMode(int mode) override;
    void ClearPointY() override;
    void SetString(const wchar_t* text, int which) override;

    // What the next paint draws: the curve's points and the first value index it shows.
    QPolygonF Curve(int* first = nullptr) const;
    // Vertical scale: pixels per unit of value.
    double Scale() const;
    int Count() const { return m_points.size(); }
    int MaxValue() const { return m_maxValue; }
    int MaxIndex() const { return m_maxIndex; }
    int CurrentValue() const { return m_currentValue; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    // The curve's values; MaxValue, MaxIndex and CurrentValue read the fields below, which are
    // stored beside this list rather than worked out from it on each call.
    QVector<int> m_points;
    int m_mode = 0;
    int m_maxValue = 0;
    // Starts at -1, which names no entry of m_points, while m_maxValue starts at 0.
    int m_maxIndex = -1;
    int m_currentValue = 0;
    QString m_caption;
    QString m_message;
};

// Both the Qt widget that paints and takes mouse input and the CSFHorizontalScene that callers
// drive through ChangeAngle and ChangeDis, so both paths share the fields below.
class CSFQTHorizontalScene : public QWidget, public CSFHorizontalScene {
public:
    CSFQTHorizontalScene();

    int Create(const wchar_t* text, unsigned long style, const RECT& rect, void* parent, unsigned id) override;
    int SetSkin(ImageHorizontalStyle* style) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void ChangeAngle(double angle) override;
    void ChangeDis(double angle, double nearDistance, double farDistance, double height, int repaint) override;

    // Read-only views of the scene state; none of them computes anything, they return the stored
    // fields.
    double Height() const { return m_height; }
    double Angle() const { return m_angle; }
    double NearSlant() const { return m_nearSlant; }
    double FarSlant() const { return m_farSlant; }
    double NearWidth() const { return m_nearWidth; }
    double FarWidth() const { return m_farWidth; }
    double MarkerX() const { return m_markerX; }
    double MarkerWidth() const { return m_markerWidth; }
    bool Dragging() const { return m_dragging; }
    // x of the middle line and of the far end, as the last paint drew them.
    int MiddleX() const { return m_middleX; }
    int FarX() const { return m_farX; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void UpdateWidths();

    // Starting values before any ChangeAngle or ChangeDis call: a height of 7 and an angle of
    // 23.149.
    double m_height = 7;
    double m_angle = 23.149;
    double m_nearSlant;
    double m_nearWidth = 0;
    double m_farSlant;
    double m_farWidth = 0;
    double m_markerWidth = 0;
    double m_halfSpan = 0;
    // The marker starts 300 pixels across, with m_markerWidth still 0.
    double m_markerX = 300;
    double m_markerSlant = 0;
    int m_middleX = 0;
    int m_farX = 0;
    bool m_dragging = false;
    // The camera image and two marker images, one of them for the dragged state.
    QPixmap m_camera;
    QPixmap m_marker;
    QPixmap m_markerDragged;
};

// Both a QWidget and a CSFSimulationScene, so ChangeScale and painting work on the same m_scale
// array.
class CSFQTSimulationScene : public QWidget, public CSFSimulationScene {
public:
    CSFQTSimulationScene();

    int Create(const wchar_t* text, unsigned long style, const RECT& rect, void* parent, unsigned id) override;
    int SetSkin(ImageSimulationlStyle* style) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void ChangeScale(double a, double b, double c, double d) override;

    // No bounds check: i must be 0 to 3, the indices of m_scale.
    double ScaleValue(int i) const { return m_scale[i]; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    // Four factors, one for each ChangeScale argument; the first and last start equal.
    double m_scale[4] = {0.7767, 1.0, 0.538, 0.7767};
    QPixmap m_first;
    QPixmap m_second;
};
