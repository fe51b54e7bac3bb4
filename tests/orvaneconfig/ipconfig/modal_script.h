// Drives modal windows as a user would: each time another modal window comes on top
// (a dialog, a message box over it, the dialog again), the next step runs on it. The
// label texts of every window a step ran on are kept.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "backend/SFQtProcess.h"
#include "common/LangText.h"

namespace modaltest {

// The application object of a dialog suite, with the program's skin and the English
// texts (ORV_SHOT_LANG=1: the German ones, for screenshots; the texts load once).
struct App {
    App()
    {
        g_nLangIndex = qgetenv("ORV_SHOT_LANG") == "1" ? 1 : 0;
        SFSetApplication(&app);
        SFSetSkinPath(SFGetAppPath() + L"/Skin/");
        SFLoadStyleSheet(SFGetAppPath() + L"/Style.css");
    }
    ~App() { SFSetApplication(nullptr); }
    int argc = 1;
    char name[7] = "dialog";
    char* argv[2] = {name, nullptr};
    QApplication app{argc, argv};
};

class ModalScript : public QObject {
public:
    using Step = std::function<void(QWidget*)>;
    explicit ModalScript(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
        m_timer.start(10);
    }
    bool Done() const { return m_next >= m_steps.size(); }
    std::vector<std::string> texts;

    // Steps.
    static Step Press(Qt::Key key)
    {
        return [key](QWidget* w) { QTest::keyClick(w, key); };
    }

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) {
            m_last = nullptr;
            return;
        }
        if (modal == m_last || Done())
            return;
        m_last = modal;
        std::string all;
        for (QLabel* l : modal->findChildren<QLabel*>())
            all += l->text().toStdString() + "|";
        texts.push_back(all);
        // Run outside this timer's slot: a step that opens a modal box blocks until the
        // box ends, and the box's own step needs this timer.
        Step step = m_steps[m_next++];
        QPointer<QWidget> target = modal;
        QTimer::singleShot(0, this, [step, target] {
            if (target)
                step(target);
        });
    }

    std::vector<Step> m_steps;
    size_t m_next = 0;
    QPointer<QWidget> m_last;
    QTimer m_timer;
};

// Screenshots for a look by eye under a real display, when ORV_SHOT_DIR names a folder.
inline bool ShotsWanted()
{
    return !qgetenv("ORV_SHOT_DIR").isEmpty();
}

inline void Shot(QWidget* w, const QString& name)
{
    const QByteArray dir = qgetenv("ORV_SHOT_DIR");
    if (!dir.isEmpty() && w)
        w->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

// Runs shoot with the name suffix of the suite's language.
inline void InSuiteLanguage(const std::function<void(const QString& suffix)>& shoot)
{
    shoot(g_nLangIndex == 1 ? "_de" : "_en");
}

inline bool Contains(const std::vector<std::string>& texts, const std::string& part)
{
    for (const std::string& t : texts)
        if (t.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace modaltest
