// The application behind CSaveToExcel: opens workbook files by their content and saves
// workbooks. One object per session, kept from one Open to the next.
#pragma once

#include <memory>
#include <string>

#include "workbook/Workbook.h"
#include "workbook/XlsxReader.h"

namespace orvxl {

class CWorkbookApp {
public:
    CWorkbookApp();

    // False when the layer cannot work; then no workbook is opened.
    bool Available() const;

    // The workbook in the file at path (UTF-8), read by its content: a zip workbook, a
    // legacy binary workbook, or, for anything else (missing, not a workbook, broken,
    // too large), a new workbook with one sheet "Sheet1". Never null.
    std::unique_ptr<CWorkbook> Open(const std::string& path);
    // Writes book to path as a zip workbook, whatever the name; an existing file is
    // replaced only by a completely written one.
    bool SaveAs(const CWorkbook& book, const std::string& path);

    // Why the last Open fell back to a new workbook or the last SaveAs failed.
    const std::string& LastNote() const { return m_note; }
    // The last Open took the workbook from its file (no fallback).
    bool LastOpenRead() const { return m_refusal == ERefusal::None; }
    // What the last Open refused the file for; None when it read it.
    ERefusal LastOpenRefusal() const { return m_refusal; }

    // For tests: makes every application unavailable (the "no Excel" case), and counts
    // the application objects made in this process.
    static void SetAvailable(bool available);
    static int CreatedCount();

private:
    std::string m_note;
    ERefusal m_refusal = ERefusal::CannotOpen;
};

}   // namespace orvxl
