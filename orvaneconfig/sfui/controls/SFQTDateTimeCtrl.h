// Frameless date or time editor exchanging _SF_SYSTEMTIME values; every change of
// the value reaches the sink.
#pragma once

#include <QDateTimeEdit>

#include "SFControl.h"

class CSFQTDateTimeCtrl : public QDateTimeEdit, public CSFDateTimeCtrl {
    Q_OBJECT

public:
    // mode: 0 date "yyyy-MM-dd", 1 time "hh:mm:ss", 2 time "hh:mm"; others no format.
    CSFQTDateTimeCtrl(ISFDateTimeCtrlEvent* sink, int mode);
    ~CSFQTDateTimeCtrl() override;

    int Create(unsigned long style, const RECT& rect, void* parent, unsigned id) override;
    void SetCursor() override {}
    int SetSkin(ImageDateTimeStyle* skin) override;
    void ShowWindow(int show) override;
    void MoveWindow(RECT* rect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void EnableWindow(int enable) override;
    void GetWindowRect(RECT* rect) override;
    int GetTime(_SF_SYSTEMTIME* time) const override;
    int GetDate(_SF_SYSTEMTIME* date) const override;
    int SetTime(_SF_SYSTEMTIME* time) override;
    int SetDate(_SF_SYSTEMTIME* date) override;
    void SetOriginStyle(int origin) override;
    void SetDateRange(_SF_SYSTEMTIME* const& min, _SF_SYSTEMTIME* const& max) override;

    int DisplayMode() const { return m_nMode; }

public slots:
    void OnDateTimeChanged(const QDateTime& value);
    // The wheel never changes the value.
    void wheelEvent(QWheelEvent*) override {}

private:
    int m_nMode;
    int m_nID = -1;
    int m_nOriginStyle = 0;
};
