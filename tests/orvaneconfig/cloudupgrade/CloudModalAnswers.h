// Answers the modal windows of the cloud page as a user would, for its tests and its demo:
// a file chooser takes the next queued path (an empty one, or none, cancels it); a box is
// read (its label texts joined by "|", caption first) and answered with the next queued key
// (Enter when none is queued), except a wait box without buttons, which its work ends.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>

#include "../common/ScopedSet.h"

namespace cloudtest {

class ModalAnswers : public QObject {
public:
    // delayMs: how long a window stays up before it is answered.
    explicit ModalAnswers(int delayMs = 0) : m_delay(delayMs)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
        m_timer.start(5);
    }
    std::deque<QString> paths;
    std::deque<Qt::Key> keys;
    int choosers = 0;
    // Told of every box (not of choosers) before it is answered.
    std::function<void(QWidget* box, const std::string& labels)> onBox;
    // onBox for a scope (the one before comes back when the guard goes).
    [[nodiscard]] testkit::ScopedSet<std::function<void(QWidget*, const std::string&)>>
    OnBox(std::function<void(QWidget*, const std::string&)> f)
    {
        return {onBox, std::move(f)};
    }
    // Answers nothing from now on, also not a window already seen and waiting for its delay:
    // what comes up later is the user's.
    void Stop()
    {
        m_stopped = true;
        m_timer.stop();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && watched == m_last)
            m_last = nullptr;
        return QObject::eventFilter(watched, event);
    }

private:
    void Poll()
    {
        // A window that has closed is answered again when it is shown again.
        if (m_last && !m_last->isVisible())
            m_last = nullptr;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == m_last)
            return;
        m_last = modal;
        // Told of its hiding at once: a window closed and shown again between two polls
        // (one dialog made once, reopened by the next click) is a new window to answer.
        modal->installEventFilter(this);
        QPointer<QWidget> target = modal;
        QTimer::singleShot(m_delay, this, [this, target] {
            if (target)
                Answer(target);
        });
    }
    void Answer(QWidget* modal)
    {
        if (m_stopped)
            return;
        if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
            ++choosers;
            const QString path = paths.empty() ? QString() : paths.front();
            if (!paths.empty())
                paths.pop_front();
            if (path.isEmpty()) {
                chooser->reject();
                return;
            }
            auto* line = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            line->setText(path);
            QTest::keyClick(line, Qt::Key_Return);
            return;
        }
        std::string labels;
        for (QLabel* l : modal->findChildren<QLabel*>())
            if (!l->text().isEmpty())
                labels += l->text().toStdString() + "|";
        if (onBox)
            onBox(modal, labels);
        if (IsWaitBox(modal))
            return;
        const Qt::Key key = keys.empty() ? Qt::Key_Return : keys.front();
        if (!keys.empty())
            keys.pop_front();
        QTest::keyClick(modal, key);
    }
    static bool IsWaitBox(QWidget* w)
    {
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
            if (b->isVisibleTo(w) && !b->text().isEmpty())
                return false;
        return true;
    }

    const int m_delay;
    bool m_stopped = false;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

// Types an account into a Login dialog's two edits (the password one echoes as password), as
// a user would, before the dialog is answered.
inline void TypeLoginAccount(QWidget* dialog, const std::string& user, const std::string& password)
{
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, QString::fromStdString(edit->echoMode() == QLineEdit::Password ? password : user));
    }
}

} // namespace cloudtest
