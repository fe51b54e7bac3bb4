// Test helpers of the application shell: a registered application object, and a way to
// act on the modal box that a call is about to run.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "backend/SFQtProcess.h"

class ShellTestApp {
public:
    ShellTestApp() { SFSetApplication(&app); }
    ~ShellTestApp() { SFSetApplication(nullptr); }

    int argc = 1;
    char name[6] = "shell";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
};

// Runs action on the first modal widget other than skip that appears (polled every 10 ms).
inline void OnNextModal(std::function<void(QWidget*)> action, QWidget* skip = nullptr)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action, skip]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == skip)
            return;
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

// Push buttons directly inside w, visible or not, left to right.
inline std::vector<QPushButton*> ButtonsOf(QWidget* w)
{
    std::vector<QPushButton*> out;
    for (QPushButton* b : w->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
        out.push_back(b);
    std::sort(out.begin(), out.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    return out;
}

// Label texts of a window joined with "|".
inline std::string LabelTexts(QWidget* w)
{
    std::string all;
    for (QLabel* l : w->findChildren<QLabel*>())
        all += l->text().toStdString() + "|";
    return all;
}

// The edits of a dialog, top first.
inline std::vector<QLineEdit*> EditsOf(QWidget* dialog)
{
    std::vector<QLineEdit*> edits;
    for (QLineEdit* e : dialog->findChildren<QLineEdit*>())
        edits.push_back(e);
    std::sort(edits.begin(), edits.end(), [](QLineEdit* a, QLineEdit* b) { return a->y() < b->y(); });
    return edits;
}

// Runs trigger and answers with Enter the message box it opens over skip; the box's texts
// (empty when none opened).
inline std::string AnswerBoxOpenedBy(const std::function<void()>& trigger, QWidget* skip)
{
    std::string seen;
    OnNextModal(
        [&seen](QWidget* box) {
            seen = LabelTexts(box);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(box, &press);
            QApplication::sendEvent(box, &release);
        },
        skip);
    trigger();
    return seen;
}
