// Drop-down list whose closed face is painted from one skin sprite; only the
// user's own choice reaches the sink.
#pragma once

#include <QComboBox>
#include <QPixmap>
#include <QSize>

#include "SFControl.h"

class QAbstractItemView;
class QCommonStyle;

// GetLBText takes no buffer size: the caller's buffer must hold this many wide
// characters. At most SF_LBTEXT_MAX - 1 characters are copied, then a terminator.
enum { SF_LBTEXT_MAX = 260 };

class CSFQTComboBox : public QComboBox, public CSFComboBox {
    Q_OBJECT

public:
    // Visual states.
    enum { VS_NORMAL = 0, VS_HOVER = 1, VS_OPEN = 2, VS_DISABLED = 3 };

    explicit CSFQTComboBox(ISFComboBoxEvent* sink);
    ~CSFQTComboBox() override;

    int Create(unsigned long style, const RECT& rect, void* parent, unsigned id) override;
    void SetCursor() override {}
    int SetSkin(ImageComboBoxStyle* style) override;
    void ShowWindow(int show) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    int AddString(const wchar_t* text) override;
    int DeleteString(unsigned index) override;
    // Copies at most SF_LBTEXT_MAX - 1 characters and terminates; returns the
    // characters copied, -1 for an index outside the list.
    int GetLBText(int index, wchar_t* buf) const override;
    int GetCurSel() const override;
    int SetCurSel(int index) override;
    int GetCount() const override;
    void EnableWindow(int enable) override;
    void SetOriginStyle(int style) override;
    void Clear() override;
    void ResetContent() override;
    void SetItemData(int index, unsigned data) override;
    unsigned GetItemData(int index) override;

    unsigned GetControlId() const { return m_nID; }
    // The sprite part (1-5) the next paint draws, 0 for the plain Qt look.
    int CurrentPart() const;
    RECT Part(int n) const { return m_parts[n - 1]; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void enterEvent(QEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

public:
    void showPopup() override;
    void hidePopup() override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private slots:
    void OnSelectChanged(int index);

private:
    class SignalPause;
    void ChangeState(int state);
    bool PopupIsActive() const;
    // The drop-down list once QComboBox has made it, else null (asking view() makes it).
    QAbstractItemView* MadeList() const;
    // Plays the style change and the rows' icon size held while no list was made.
    void TakeHeldChanges();

    RECT m_parts[7] = {};
    int m_nVisualState = VS_NORMAL;
    QPixmap m_skin;
    unsigned m_nID = static_cast<unsigned>(-1);
    int m_nListOpen = 0;
    int m_nOriginStyle = 0;
    QCommonStyle* m_pStyle = nullptr;
    QMetaObject::Connection m_selectConnection;
    // A transparent icon this size in every row sets the rows' height.
    static constexpr QSize kRowIconSize = QSize(1, 25);
    bool m_styleHeld = false;
    bool m_rowIconHeld = false;
    bool m_listTaken = false;
};
