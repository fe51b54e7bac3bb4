/*
 * Runs modal file and folder choosers on QFileDialog and keeps the last folder chosen in
 * g_rememberedFolder, so the next chooser opens there. Each chooser built here as a dialog object
 * runs through ChooserAccepted, which checks LumivoBase::ProgramEnding both before and after exec.
 * After an accepted choice, RememberFrom updates the folder and SFCopyTextBounded writes the path
 * into the caller's buffer.
 */
#include "SFFileDialog.h"

#include <QAbstractItemView>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QTreeView>

#include "SFControlKit.h"
#include "SFProgramEnd.h"
#include "SFTraceLog.h"

namespace {

// Empty at start: no application directory can be asked for before the application exists.
QString g_rememberedFolder;

// An existing file leaves its folder; anything else (a folder, a new name) is kept whole.
void RememberFrom(const QString& path)
{
    if (QFileInfo(path).isFile()) {
        // Both separators are searched, so "C:\a\b.txt" and "/a/b.txt" are each cut at their last
        // one. A file path with no separator leaves the remembered folder as it was.
        const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
        if (cut >= 0)
            g_rememberedFolder = path.left(cut);
        return;
    }
    // A save name that does not exist yet is stored whole, file name included.
    g_rememberedFolder = path;
}

// "CSV files (*.csv)" gives "csv": from the last "." up to, not including, the last
// character, without the dot (Qt drops it anyway).
QString SuffixOfFilter(const QString& filter)
{
    const int dot = filter.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    // The length stops short of the closing ")", and several patterns give only the last one:
    // "Images (*.png *.jpg)" gives "jpg".
    return filter.mid(dot + 1, filter.size() - 1 - (dot + 1));
}

QString SelectedPath(QFileDialog& dialog)
{
    const QStringList files = dialog.selectedFiles();
    // Only the first selected file counts; no selection gives an empty path.
    return files.isEmpty() ? QString() : files.first();
}

// A chooser runs only before the program's end began, and an answer given once it has begun
// counts as none: what the caller would start with it (a Save, an unpack, a wait box) would
// outlive the close, and the chooser's window or loop would drop the close's pending quit.
bool ChooserAccepted(QFileDialog& dialog)
{
    // Checked before exec as well, so no chooser window appears once the end has begun.
    if (LumivoBase::ProgramEnding())
        return false;
    return dialog.exec() == QDialog::Accepted && !LumivoBase::ProgramEnding();
}

} // namespace

QString SFRememberedFolder()
{
    return g_rememberedFolder;
}

int SFShowFileDialog(wchar_t* folderRecord, wchar_t* file, int size, int kind, int, const wchar_t* acceptMode,
                     const wchar_t* defaultName, unsigned long, const wchar_t* filter, void* parent)
{
    QWidget* parentWidget = static_cast<QWidget*>(parent);
    // A nonzero kind opens a file chooser; kind 0 falls through to the folder chooser below.
    if (kind != 0) {
        qCDebug(lcOrvTrace) << "file chooser starts in" << g_rememberedFolder;
        QFileDialog dialog(parentWidget, QString(), QString(), QString());
        // Compared exactly: a null acceptMode or any other text opens an open chooser.
        const bool save = acceptMode && std::wstring(acceptMode) == L"SaveMode";
        if (save) {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            if (defaultName)
                dialog.selectFile(SFWideToQString(defaultName));
        } else {
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
        }
        dialog.setDirectory(g_rememberedFolder);
        dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
        if (filter) {
            const QString nameFilter = SFWideToQString(filter);
            dialog.setNameFilter(nameFilter);
            if (save)
                dialog.setDefaultSuffix(SuffixOfFilter(nameFilter));
        }
        if (!ChooserAccepted(dialog))
            return 0;
        const QString path = SelectedPath(dialog);
        if (path.isEmpty())
            return 0;
        // The folder is remembered before the copy, and 1 is returned even when file is null or
        // size is 0 and nothing is copied.
        RememberFrom(path);
        if (file && size > 0)
            SFCopyTextBounded(path, file, size);
        return 1;
    }

    QFileDialog dialog(parentWidget, QString(), QString(), QString());
    dialog.setDirectory(g_rememberedFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks |
                      QFileDialog::DontUseNativeDialog);
    if (!ChooserAccepted(dialog))
        return 0;
    const QString path = SelectedPath(dialog);
    // Remembered even when the path is empty, or when folderRecord is null and 0 is returned after
    // the user chose.
    RememberFrom(path);
    if (!folderRecord)
        return 0;
    if (!path.isEmpty()) {
        // 1040 + 520 = 1560, so the copy and its terminator end inside the record, at the latest
        // on its last slot, which is then zeroed again.
        SFCopyTextBounded(path, folderRecord + SF_FOLDER_RECORD_OFFSET, SF_FOLDER_RECORD_MAX + 1);
        folderRecord[SF_FOLDER_RECORD_SIZE - 1] = L'\0';
    }
    return 1;
}

int SFShowOpenFileDialog(wchar_t*, wchar_t* buffer, int size, int kind, const wchar_t* caption, int,
                         const wchar_t* defaultExt, const wchar_t*, unsigned long flags, const wchar_t* filter,
                         const wchar_t* initialFolder, void* parent)
{
    QWidget* parentWidget = static_cast<QWidget*>(parent);
    if (kind == 0) {
        // The static save chooser gets the same before-and-after end check that ChooserAccepted
        // gives the others.
        if (LumivoBase::ProgramEnding())
            return 0;
        const QString path = QFileDialog::getSaveFileName(parentWidget, SFWideToQString(caption),
                                                          SFWideToQString(initialFolder), SFWideToQString(filter));
        if (path.isEmpty() || LumivoBase::ProgramEnding())
            return 0;
        qCDebug(lcOrvTrace) << "save chooser chose" << path;
        // No check is needed here, since SFCopyTextBounded writes nothing for a null buffer or a
        // size of 0 or less.
        SFCopyTextBounded(path, buffer, size);
        return 1;
    }

    // Set before the dialog opens, so it stays even if the user cancels.
    if (initialFolder)
        g_rememberedFolder = SFWideToQString(initialFolder);
    QFileDialog dialog(parentWidget, QString(), QString(), QString());
    dialog.setDirectory(g_rememberedFolder);
    if (defaultExt)
        dialog.setDefaultSuffix(SFWideToQString(defaultExt));
    else
        qCDebug(lcOrvTrace) << "no lpszDefExt";
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOptions(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(SFWideToQString(filter));
    // Both the list view and the detail view are switched, so several files can be picked in
    // either display mode.
    if (flags & 0x200) {
        if (auto* list = dialog.findChild<QListView*>(QStringLiteral("listView")))
            list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        if (auto* tree = dialog.findChild<QTreeView*>())
            tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    if (!ChooserAccepted(dialog))
        return 0;
    const QStringList files = dialog.selectedFiles();
    // An empty first entry is refused just like no selection.
    if (files.isEmpty() || files.first().isEmpty())
        return 0;
    // Only the first file's folder is remembered.
    RememberFrom(files.first());
    // Several files become "a;b;c" in one buffer, cut at size - 1 characters like a single path.
    const QString joined = files.join(QLatin1Char(';'));
    qCDebug(lcOrvTrace) << "open chooser chose" << joined;
    SFCopyTextBounded(joined, buffer, size);
    return 1;
}
