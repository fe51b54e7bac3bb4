// Helpers of the workbook suites: the openpyxl/xlwt helper script, files and folders.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <string>

#include "SaveToExcel.h"

namespace xltest {

inline QByteArray Python(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(ORV_PYTHON3), QStringList{QStringLiteral(ORV_XLHELPER)} + args);
    bool done = p.waitForFinished(60000);
    QByteArray err = p.readAllStandardError();
    EXPECT_TRUE(done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        << "xlhelper " << args.join(' ').toStdString() << ": " << err.toStdString();
    return p.readAllStandardOutput();
}

// The workbook as openpyxl reads it (by content, so any name): active index, and per
// sheet its name, cells {"A1": [kind, value, italic, colour]} and custom widths.
inline QJsonObject Dump(const QString& path)
{
    return QJsonDocument::fromJson(Python({"dump", path})).object();
}

inline QJsonObject SheetOf(const QJsonObject& dump, int index)
{
    return dump["sheets"].toArray().at(index).toObject();
}

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

inline std::string Std(const QString& s)
{
    return s.toStdString();
}

// Opens path and takes its active sheet.
inline bool OpenSheet(CSaveToExcel& xl, const std::string& path)
{
    return xl.Open(path) && xl.TakeActiveSheet();
}

}   // namespace xltest
