// What 7-Zip itself lists of an archive, for the tests of the offline package.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <map>

#include "common/SevenZip.h"

namespace cloudtest {

// Path → Method of every entry, as 7-Zip lists the archive.
inline std::map<QString, QString> Entries(const QString& archive)
{
    QProcess p;
    p.start(sevenzip::Program(), {"l", "-slt", archive});
    EXPECT_TRUE(p.waitForFinished(30000));
    const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    std::map<QString, QString> entries;
    QString path;
    bool listed = false;
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line == "----------")
            listed = true;
        else if (listed && line.startsWith("Path = "))
            path = QString::fromUtf8(line.mid(7));
        else if (listed && line.startsWith("Method = "))
            entries[path] = QString::fromUtf8(line.mid(9));
    }
    return entries;
}

} // namespace cloudtest
