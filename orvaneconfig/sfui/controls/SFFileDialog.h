// The framework's modal file and folder choosers. Both remember the last folder the
// user went to, process-wide (UI thread only).
#pragma once

#include <QString>

// Size of the folder record of SFShowFileDialog and where the folder is written.
enum { SF_FOLDER_RECORD_SIZE = 1560, SF_FOLDER_RECORD_OFFSET = 1040, SF_FOLDER_RECORD_MAX = 519 };

// kind nonzero: open chooser, or a save chooser when acceptMode is "SaveMode" (the
// filter's extension is then added to a name typed without one); the path goes to
// file (at most size - 1 characters and a terminator). kind 0: folder chooser; the
// folder goes to folderRecord + SF_FOLDER_RECORD_OFFSET. flags are ignored.
// Returns 1 when the user chose, 0 on cancel, an empty choice or a null folder record. Once the
// program's end has begun (LumivoBase::ProgramEnding) neither opens, and an answer given after
// it began is 0.
int SFShowFileDialog(wchar_t* folderRecord, wchar_t* file, int size, int kind, int reserved,
                     const wchar_t* acceptMode, const wchar_t* defaultName, unsigned long flags, const wchar_t* filter,
                     void* parent);

// kind nonzero: open chooser (flags 0x200 allows several files, joined with ";");
// initialFolder, when not null, replaces the remembered folder first. kind 0: the
// platform's save chooser with caption, initialFolder and filter, leaving the
// remembered folder alone. Result into buffer (at most size - 1 characters and a
// terminator); 1 chosen, 0 not.
int SFShowOpenFileDialog(wchar_t* reserved1, wchar_t* buffer, int size, int kind, const wchar_t* caption,
                         int reserved6, const wchar_t* defaultExt, const wchar_t* fileName, unsigned long flags,
                         const wchar_t* filter, const wchar_t* initialFolder, void* parent);

// The folder the next chooser starts in.
QString SFRememberedFolder();
