// A horizontally scrolling strip of picture thumbnails with an information box
// at its right end; a double click asks the screen to play the picture.
#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include "SFMedia.h"

class QScrollBar;

class CSFQTImagePanel : public QWidget, public CSFImagePanel {
    Q_OBJECT

public:
    struct Item {
        QString path;
        QString name;
        QString type;
        QString start;
        QString end;
        QPixmap image;
    };

    explicit CSFQTImagePanel(ISFImagePanelEvent* sink);
    ~CSFQTImagePanel() override;

    int Create(const wchar_t* text, const RECT& rect, void* parent, unsigned id) override;
    void SetCursor() override {}
    int SetSkin(UIImagePanelStyle* skin) override;
    void ShowWindow(int show) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    int GetCount() const override;
    int AddItem(const wchar_t* path, const wchar_t* name, const wchar_t* type, const wchar_t* start,
                const wchar_t* end) override;
    void ClearItems() override;
    void DelByItemName(const wchar_t* name) override;
    void SetScrollType(DISPLAY_TYPE) override {}
    // Valid until the next call; null when nothing is selected.
    const wchar_t* GetHotImagePath() override;

    QScrollBar* ScrollBar() const { return m_pScrollBar; }
    int HoverIndex() const { return m_nHover; }
    int SelectedIndex() const { return m_nSelected; }
    // Thumbnail k's rectangle at the current scroll position.
    QRect ThumbRect(int k) const;
    QRect ThumbArea() const { return m_rcThumbArea; }
    QRect InfoArea() const { return m_rcInfoArea; }

public slots:
    void OnScrollBarChanged(int);
    void OnDoubleClick() {}

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Layout();
    int ContentWidth() const;
    void UpdateRange();
    // The thumbnail under a point, -1 for none (also clears the hover index).
    int HitTest(const QPoint& at);

    QList<Item> m_items;
    int m_nHover = -1;
    int m_nSelected = -1;
    QColor m_clrBack{255, 255, 255};
    QColor m_clrSecond{0, 0, 0};
    int m_nGap = 3;
    QSize m_margin{3, 3};
    QRect m_rcThumb;
    QRect m_rcLabel[4];
    QRect m_rcValue[4];
    QString m_strInfo[4];
    int m_nInfoWidth = 200;
    QScrollBar* m_pScrollBar = nullptr;
    QRect m_rcThumbArea;
    QRect m_rcInfoArea;
};

CSFImagePanel* CreateSFImagePanel(ISFImagePanelEvent* sink);
