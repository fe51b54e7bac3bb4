// Shared pieces of the list-control tests: the application object, a skin folder
// with small solid pictures, a window that records the notifications it receives
// and a list sink that writes into the same log.
#pragma once

#include <string>
#include <vector>

#include <QColor>
#include <QString>
#include <QWidget>

#include "SFEvent.h"

class QWidget;
class CSFListCtrl;
class CSFQTButton;
class CSFQTRadioBox;

void SFListTestApp();
// A first base of fixtures whose members are widgets.
struct SFListAppFirst {
    SFListAppFirst() { SFListTestApp(); }
};
// Writes solid PNG pictures (name -> colour) into a temporary skin folder and makes
// it the skin root; returns the folder with its trailing slash.
QString SFListTestSkin();
// Path of a solid w x h PNG written into the skin folder.
QString SFListTestPicture(const QString& name, int w, int h, const QColor& colour);

// A screen window: records every framework event that reaches it as
// "cmd <id>", "click <row>,<col> data <lParam>", "dblclk ...", "edited ...",
// "header <col>".
class SFRecordingScreen : public QWidget {
public:
    SFRecordingScreen();
    std::vector<std::string>* log;
    std::vector<std::string> own;

protected:
    void customEvent(QEvent* e) override;
};

// The list's sink, writing into a screen's log: "button <id> row <row>",
// "release <n>", "select <id> <index>", "alarm t.. k.. s.. e.. x..".
class SFRecordingListSink : public ISFListCtrlEvent {
public:
    explicit SFRecordingListSink(std::vector<std::string>* target) : log(target) {}
    void Selection_OnMouseRelease(int selected) override;
    void SelectChanged(int id, int index, void*) override;
    void OnButton(int id, int row) override;
    void SetAlarmInfo(int* type, int* kind1, int* status, int* enDelay, int* exDelay) override;
    std::vector<std::string>* log;
    std::vector<int> lastAlarm[5];
};

// Press and release of a button at a widget point, as the pointer gives them.
void SFListClick(QWidget* w, const QPoint& at, Qt::MouseButton button = Qt::LeftButton);

// A screen's list as the user reads it: its rows, a cell's text, a column's texts.
int SFListRows(CSFListCtrl* list);
std::string SFListCell(CSFListCtrl* list, int row, int col);
std::vector<std::string> SFListColumn(CSFListCtrl* list, int col);
// The widget of a cell, its row scrolled into sight first (the list builds a row's cell
// widgets when it comes into sight); null when the cell has none.
QWidget* SFListCellInSight(CSFListCtrl* list, int row, int col);
// The button with this id in a cell, scrolled into sight; null when the cell shows none.
CSFQTButton* SFListCellButton(CSFListCtrl* list, int row, int col, unsigned id);
// The check box of a row, scrolled into view first; null when the row has none.
CSFQTRadioBox* SFListRowCheck(CSFListCtrl* list, int row);
// A click on the middle of a column's header, and what it asked for done.
void SFListClickHeader(CSFListCtrl* list, int column);
