// Test helper of the activation pages: answers their message boxes and keeps the texts.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

namespace devinittest {

// Answers every message box shown while it lives with Enter and keeps its texts.
class MessageCatcher {
public:
    MessageCatcher()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this]() {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            std::string all;
            for (QLabel* l : modal->findChildren<QLabel*>())
                all += l->text().toStdString() + "|";
            texts.push_back(all);
            QTest::keyClick(modal, Qt::Key_Return);
        });
        m_timer.start();
    }
    std::vector<std::string> texts;

private:
    QTimer m_timer;
};

} // namespace devinittest
