// The debug lines Qt's logging would print on the terminal while an object of this kind
// lives (its message handler sees only what the logging rules let through).
#pragma once

#include <QStringList>
#include <QtGlobal>

class TerminalDebugLines {
public:
    TerminalDebugLines()
    {
        Lines().clear();
        m_old = qInstallMessageHandler(&Collect);
    }
    ~TerminalDebugLines() { qInstallMessageHandler(m_old); }
    TerminalDebugLines(const TerminalDebugLines&) = delete;
    TerminalDebugLines& operator=(const TerminalDebugLines&) = delete;
    const QStringList& lines() const { return Lines(); }

private:
    static QStringList& Lines()
    {
        static QStringList lines;
        return lines;
    }
    static void Collect(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtDebugMsg)
            Lines() << text;
    }
    QtMessageHandler m_old = nullptr;
};
