// Slider painted from one skin sprite sheet by its own style; it turns pointer
// positions into values itself and shows the value or a percentage beside it.
#pragma once

#include <memory>

#include <QCommonStyle>
#include <QPixmap>
#include <QPointer>
#include <QSlider>

#include "SFControl.h"

class QLabel;

class QSliderExStyle : public QCommonStyle {
    Q_OBJECT

public:
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

class CSFQTSliderCtrl : public QSlider, public CSFSliderCtrl {
    Q_OBJECT

public:
    // Sprite images: filled and empty groove, handle normal, hover, pressed, disabled.
    enum { IMG_FILLED = 0, IMG_EMPTY = 1, IMG_HANDLE = 2, IMG_HANDLE_HOVER = 3, IMG_HANDLE_PRESSED = 4,
           IMG_HANDLE_DISABLED = 5, IMG_COUNT = 6 };

    explicit CSFQTSliderCtrl(ISFSliderCtrlEvent* sink);
    ~CSFQTSliderCtrl() override;

    int Create(unsigned long style, const RECT& rect, void* parent, unsigned id, SLIDER_RESPONSE_MODE mode) override;
    void SetCursor() override {}
    int SetSkin(ImageSliderStyle* skin) override;
    void ShowWindow(int show) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    int GetPos() const override;
    void GetRange(int& min, int& max) const override;
    void SetPos(int pos) override;
    void SetRange(int min, int max, int) override;
    void SetTooltipEnable(int follow, int mode) override;
    void EnableWindow(int enable) override;

    // Null while the skin has not given the image.
    const QPixmap* Image(int index) const { return m_images[index].get(); }
    bool IsDragging() const { return m_nDragging == 1; }
    int GetControlId() const { return m_nID; }
    QLabel* ValueLabel() const { return m_pLabel; }
    // The value a left press at widget x gives.
    int ValueAt(int x) const;
    // Where the handle sits for value v (horizontal): its anchor point.
    QPoint HandleAnchor(int v) const;
    // The value label's text for value v under the current range and text mode.
    QString LabelText(int v) const;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEvent* e) override;

private slots:
    void OnValueChanged(int value);

private:
    void TrackPointer(int x);
    void RefreshLabel();
    void PlaceLabel();
    void Report();

    std::unique_ptr<QPixmap> m_images[IMG_COUNT];
    // What each image is made of, naming it among the shared skin pictures.
    QString m_imageKeys[IMG_COUNT];
    QPointer<QLabel> m_pLabel;
    QSliderExStyle m_style;
    int m_nDragging = 0;
    int m_nID = -1;
    bool m_bLabelFollows = true;
    int m_nValueTextMode = 0;
    int m_nResponseMode = 0;
};
