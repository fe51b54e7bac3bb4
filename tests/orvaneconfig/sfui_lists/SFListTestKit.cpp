/*
 * Sets up what the list tests share and records what the list reports. It keeps one QApplication
 * for the whole process and one temporary skin folder, registered as the skin root, into which
 * solid PNG pictures are written. SFRecordingScreen turns framework events into short text
 * entries, and SFRecordingListSink does the same for sink callbacks. Both append to one string
 * vector, so a test can check the order in which notifications arrive. The remaining helpers click
 * a CSFListCtrl and read it through its QTableWidget side. Cell widgets are read only after the
 * row is scrolled into sight and events are processed, because the list builds them lazily.
 */
#include "SFListTestKit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "SFListTree.h"
#include "backend/SFQtProcess.h"
#include "controls/SFQTButton.h"
#include "controls/SFQTRadioBox.h"
#include "lists/SFListNotify.h"

void SFListTestApp()
{
    // QApplication keeps references to argc and argv for its whole life, so they are static here;
    // locals would dangle once this function returns.
    static int argc = 1;
    static char name[] = "sflist_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = nullptr;
    // Only the first call creates the application and hands it on; later calls do nothing, so
    // every fixture may call this before building its widgets.
    if (!app) {
        app = new QApplication(argc, argv); // lives for the whole test process
        SFSetApplication(app);
    }
}

QString SFListTestSkin()
{
    static QTemporaryDir* dir = nullptr;
    // The folder is made and registered as the skin root once per process; later calls only return
    // its path.
    if (!dir) {
        dir = new QTemporaryDir; // removed when the process ends
        SFSetSkinPath((dir->path() + "/").toStdWString());
    }
    // The trailing slash lets callers append a file name directly, as SFListTestPicture does.
    return dir->path() + "/";
}

QString SFListTestPicture(const QString& name, int w, int h, const QColor& colour)
{
    // Calling SFListTestSkin first guarantees the folder exists and is the skin root before the
    // picture is written. For example, ("btn_nor.png", 60, 22, green) gives <skin>/btn_nor.png, a
    // 60x22 solid image.
    const QString path = SFListTestSkin() + name;
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    image.save(path, "PNG");
    return path;
}

// log starts pointing at this screen's own vector. The fixture hands the same vector to the list
// sink, so window events and sink calls form one sequence.
SFRecordingScreen::SFRecordingScreen() : log(&own) {}

void SFRecordingScreen::customEvent(QEvent* e)
{
    // Custom events of any other type pass through unrecorded.
    if (e->type() != CSFCustomEvent::EventType())
        return;
    const auto* ev = static_cast<const CSFCustomEvent*>(e);
    std::string entry;
    if (ev->Message() == SF_MSG_COMMAND) {
        entry = "cmd " + std::to_string(ev->Value());
    } else if (ev->Message() == SF_MSG_NOTIFY && ev->Code() == SF_LVN_HEADERCLICK) {
        // For a header click the event data is read as a pointer to the clicked column number.
        entry = "header " + std::to_string(*static_cast<int*>(ev->Data()));
    } else if (ev->Message() == SF_MSG_NOTIFY) {
        const auto* r = static_cast<const NMITEMACTIVATE*>(ev->Data());
        // Any notify code other than header click, click or double click is logged as "edited",
        // with the row, column and lParam read from NMITEMACTIVATE.
        const char* kind = ev->Code() == SF_LVN_CLICK ? "click" : ev->Code() == SF_LVN_DBLCLK ? "dblclk" : "edited";
        entry = std::string(kind) + " " + std::to_string(r->iItem) + "," + std::to_string(r->iSubItem) + " data " +
                std::to_string(r->lParam);
    } else {
        entry = "other " + std::to_string(ev->Message());
    }
    // Every entry ends with the event's value, so a command 2134 is logged as "cmd 2134 id 2134".
    log->push_back(entry + " id " + std::to_string(ev->Value()));
}

void SFRecordingListSink::Selection_OnMouseRelease(int selected)
{
    log->push_back("release " + std::to_string(selected));
}

void SFRecordingListSink::SelectChanged(int id, int index, void*)
{
    log->push_back("select " + std::to_string(id) + " " + std::to_string(index));
}

void SFRecordingListSink::OnButton(int id, int row)
{
    log->push_back("button " + std::to_string(id) + " row " + std::to_string(row));
}

void SFRecordingListSink::SetAlarmInfo(int* type, int* kind1, int* status, int* enDelay, int* exDelay)
{
    int* arrays[5] = {type, kind1, status, enDelay, exDelay};
    // Exactly eight ints are copied from each of the five arrays, so every pointer must reach
    // eight values. lastAlarm keeps only the latest call.
    for (int k = 0; k < 5; ++k)
        lastAlarm[k].assign(arrays[k], arrays[k] + 8);
    log->push_back("alarm");
}

void SFListClick(QWidget* w, const QPoint& at, Qt::MouseButton button)
{
    // Press and release are sent as two events at one point, so widgets that act on either one see
    // it.
    QTest::mousePress(w, button, Qt::NoModifier, at);
    QTest::mouseRelease(w, button, Qt::NoModifier, at);
}

int SFListRows(CSFListCtrl* list)
{
    return list->GetItemCount();
}

std::string SFListCell(CSFListCtrl* list, int row, int col)
{
    wchar_t buf[128] = {0};
    // The buffer is zeroed and 127 is passed as its length. The tests show that a length n yields
    // at most n-1 characters plus the terminator, so longer texts come back cut to 126 characters.
    list->GetItemText(row, col, buf, 127);
    return QString::fromWCharArray(buf).toStdString();
}

std::vector<std::string> SFListColumn(CSFListCtrl* list, int col)
{
    std::vector<std::string> texts;
    for (int r = 0; r < list->GetItemCount(); ++r)
        texts.push_back(SFListCell(list, r, col));
    return texts;
}

QWidget* SFListCellInSight(CSFListCtrl* list, int row, int col)
{
    // The list is reached as a QTableWidget; a list of any other kind yields null.
    auto* table = dynamic_cast<QTableWidget*>(list);
    if (!table)
        return nullptr;
    const QModelIndex index = table->model()->index(row, col);
    table->scrollTo(index);
    // Processing events after the scroll lets the list build the widgets of rows that just came
    // into sight before indexWidget is read.
    QApplication::processEvents();
    return table->indexWidget(index);
}

CSFQTButton* SFListCellButton(CSFListCtrl* list, int row, int col, unsigned id)
{
    QWidget* cell = SFListCellInSight(list, row, col);
    if (!cell)
        return nullptr;
    // All descendant buttons of the cell are searched; the first one with a matching id wins.
    for (CSFQTButton* b : cell->findChildren<CSFQTButton*>())
        if (b->GetID() == id)
            return b;
    return nullptr;
}

CSFQTRadioBox* SFListRowCheck(CSFListCtrl* list, int row)
{
    auto* table = dynamic_cast<QTableWidget*>(list);
    if (!table)
        return nullptr;
    // The row is scrolled into sight through its column-1 item, while the box is looked for in the
    // widget of column 0.
    table->scrollToItem(table->item(row, 1));
    QApplication::processEvents();
    QWidget* cell = table->indexWidget(table->model()->index(row, 0));
    if (!cell)
        return nullptr;
    QList<CSFQTRadioBox*> boxes = cell->findChildren<CSFQTRadioBox*>();
    // When a cell holds several boxes, the first one found is returned.
    return boxes.isEmpty() ? nullptr : boxes.front();
}

void SFListClickHeader(CSFListCtrl* list, int column)
{
    auto* table = dynamic_cast<QTableWidget*>(list);
    // ASSERT_NE in a void helper ends only this helper on failure; the calling test goes on.
    ASSERT_NE(table, nullptr);
    QHeaderView* header = table->horizontalHeader();
    // The point is the middle of the section in viewport coordinates. A section starting at 40, 70
    // wide, in a header 30 high gives (75, 15).
    QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
}
