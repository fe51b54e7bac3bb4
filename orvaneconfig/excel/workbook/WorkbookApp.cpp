/*
 * Opens a workbook file by its first four bytes and passes it to the zip reader or the legacy
 * reader, and saves through the zip writer. Each call clears m_note and leaves the reason for
 * failure there; Open also leaves the refusal kind in m_refusal. The availability switch and the
 * count of constructed objects are process-wide atomics shared by every instance.
 */
#include "workbook/WorkbookApp.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "workbook/XlsReader.h"
#include "workbook/XlsxReader.h"
#include "workbook/XlsxWriter.h"

namespace orvxl {

namespace {

std::atomic<bool> g_available{true};
std::atomic<int> g_created{0};

const unsigned char kZipSignature[] = {'P', 'K', 3, 4};
const unsigned char kLegacySignature[] = {0xD0, 0xCF, 0x11, 0xE0};

enum class EKind { Unreadable, Zip, Legacy, Other };

EKind KindOf(const std::vector<unsigned char>& data)
{
    if (data.size() >= 4 && std::memcmp(data.data(), kZipSignature, 4) == 0)
        return EKind::Zip;
    if (data.size() >= 4 && std::memcmp(data.data(), kLegacySignature, 4) == 0)
        return EKind::Legacy;
    return EKind::Other;
}

}   // namespace

CWorkbookApp::CWorkbookApp()
{
    ++g_created;
}

bool CWorkbookApp::Available() const
{
    return g_available.load();
}

std::unique_ptr<CWorkbook> CWorkbookApp::Open(const std::string& path)
{
    m_note.clear();
    std::vector<unsigned char> data;
    std::unique_ptr<CWorkbook> book;
    // ReadFileBytes sets m_refusal itself. KindOf never yields Unreadable, so that case only means
    // the read failed, and it keeps the note and kind from that read.
    EKind kind = ReadFileBytes(path, kMaxWorkbookFile, data, m_note, &m_refusal) ? KindOf(data) : EKind::Unreadable;
    switch (kind) {
    case EKind::Zip:
        book = ReadXlsx(data.data(), data.size(), &m_note, &m_refusal);
        break;
    case EKind::Legacy:
        // ReadXls reads the file again by its path, so the bytes already loaded are released
        // first.
        data.clear();
        book = ReadXls(path, &m_note, &m_refusal);
        break;
    case EKind::Other:
        m_note = "not a workbook";
        m_refusal = ERefusal::NotWorkbook;
        break;
    default:
        break;
    }
    return book ? std::move(book) : CWorkbook::NewDefault();
}

bool CWorkbookApp::SaveAs(const CWorkbook& book, const std::string& path)
{
    m_note.clear();
    // m_refusal is left as the last Open set it.
    return WriteXlsx(book, path, &m_note);
}

void CWorkbookApp::SetAvailable(bool available)
{
    g_available = available;
}

int CWorkbookApp::CreatedCount()
{
    return g_created.load();
}

}   // namespace orvxl
