// Popup menu whose actions carry integer ids, and a scroll area around one
// content page of a given size.
#pragma once

#include <QMenu>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include "SFControl.h"

class CSFQTMenu : public QMenu, public CSFMenu {
    Q_OBJECT

public:
    explicit CSFQTMenu(ISFMenuEvent* sink);
    ~CSFQTMenu() override;

    int Create(unsigned long style, const RECT& rect, void* parent, unsigned id) override;
    // path is a full path, not joined to the skin root.
    int SetSkin(const wchar_t* path) override;
    void* AddMenu(const wchar_t* title) override;
    void Popup(int x, int y) override;
    void* AddAction(const wchar_t* text, int id) override;
    void AddSeparator() override;

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

class CSFQTScrollArea : public QScrollArea, public CSFScrollArea {
    Q_OBJECT

public:
    explicit CSFQTScrollArea(ISFScrollAreaEvent* sink);
    ~CSFQTScrollArea() override;

    int Create(unsigned long style, const RECT& rect, unsigned width, unsigned height, void* parent,
               unsigned id) override;
    void ShowWindow(int show) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void SetTooltipEnable(int) override {}
    void SetToolTipText(const wchar_t* text) override;
    int IsWindowVisible() override;
    int IsWindow() override { return 1; }
    void SetEnabled(int enable) override;
    // The content page: the parent of the controls placed in the area.
    void* GetUIWnd() override;
    void SetSkin(ScrollAreaStyle* style) override;
    void SetEnableScrollBar(int on) override;
    void ResizeScrollArea(unsigned width, unsigned height) override;

    QString BackgroundPath() const { return m_strBackground; }

private:
    unsigned m_nID = 0;
    // Held by pointer with the area as owner: QScrollArea deletes its widget itself.
    QWidget* m_pContent;
    QString m_strBackground;
};
