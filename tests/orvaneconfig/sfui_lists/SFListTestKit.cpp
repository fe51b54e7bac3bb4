#include "SFListTestKit.h"

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "backend/SFQtProcess.h"
#include "lists/SFListNotify.h"

void SFListTestApp()
{
    static int argc = 1;
    static char name[] = "sflist_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = nullptr;
    if (!app) {
        app = new QApplication(argc, argv); // lives for the whole test process
        SFSetApplication(app);
    }
}

QString SFListTestSkin()
{
    static QTemporaryDir* dir = nullptr;
    if (!dir) {
        dir = new QTemporaryDir; // removed when the process ends
        SFSetSkinPath((dir->path() + "/").toStdWString());
    }
    return dir->path() + "/";
}

QString SFListTestPicture(const QString& name, int w, int h, const QColor& colour)
{
    const QString path = SFListTestSkin() + name;
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    image.save(path, "PNG");
    return path;
}

SFRecordingScreen::SFRecordingScreen() : log(&own) {}

void SFRecordingScreen::customEvent(QEvent* e)
{
    if (e->type() != CSFCustomEvent::EventType())
        return;
    const auto* ev = static_cast<const CSFCustomEvent*>(e);
    std::string entry;
    if (ev->Message() == SF_MSG_COMMAND) {
        entry = "cmd " + std::to_string(ev->Value());
    } else if (ev->Message() == SF_MSG_NOTIFY && ev->Code() == SF_LVN_HEADERCLICK) {
        entry = "header " + std::to_string(*static_cast<int*>(ev->Data()));
    } else if (ev->Message() == SF_MSG_NOTIFY) {
        const auto* r = static_cast<const NMITEMACTIVATE*>(ev->Data());
        const char* kind = ev->Code() == SF_LVN_CLICK ? "click" : ev->Code() == SF_LVN_DBLCLK ? "dblclk" : "edited";
        entry = std::string(kind) + " " + std::to_string(r->iItem) + "," + std::to_string(r->iSubItem) + " data " +
                std::to_string(r->lParam);
    } else {
        entry = "other " + std::to_string(ev->Message());
    }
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
    for (int k = 0; k < 5; ++k)
        lastAlarm[k].assign(arrays[k], arrays[k] + 8);
    log->push_back("alarm");
}

void SFListClick(QWidget* w, const QPoint& at, Qt::MouseButton button)
{
    QTest::mousePress(w, button, Qt::NoModifier, at);
    QTest::mouseRelease(w, button, Qt::NoModifier, at);
}
