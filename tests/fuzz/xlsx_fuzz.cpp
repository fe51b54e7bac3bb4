// libFuzzer target for the .xlsx reader. The first byte chooses the input's form:
// even - the bytes are a zip file; odd - the rest holds the XML parts themselves,
// separated by NUL bytes in the order of kParts, so mutations reach the XML readers
// without having to keep zip checksums right.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "workbook/XlsxReader.h"
#include "SaveToExcel.h"

namespace {

const char* const kParts[] = {
    "_rels/.rels",          "xl/workbook.xml",          "xl/_rels/workbook.xml.rels",
    "xl/sharedStrings.xml", "xl/styles.xml",            "xl/worksheets/sheet1.xml",
    "xl/worksheets/sheet2.xml",
};

class CParts : public orvxl::IPartSource {
public:
    CParts(const uint8_t* data, size_t size)
    {
        size_t part = 0, start = 0;
        for (size_t i = 0; i <= size && part < sizeof kParts / sizeof kParts[0]; ++i) {
            if (i == size || data[i] == 0) {
                m_parts[kParts[part++]].assign(reinterpret_cast<const char*>(data) + start, i - start);
                start = i + 1;
            }
        }
    }
    bool Read(const std::string& name, std::string& out, std::string& why) override
    {
        auto it = m_parts.find(name);
        if (it == m_parts.end()) {
            why = "missing part " + name;
            return false;
        }
        out = it->second;
        return true;
    }

private:
    std::map<std::string, std::string> m_parts;
};

// Uses what was read, as the workbook readers would.
void Touch(const orvxl::CWorkbook& book)
{
    for (int i = 0; i < book.SheetCount(); ++i) {
        orvxl::CWorksheet sheet = *book.Sheet(i);
        orvxl::SUsedRange r = sheet.UsedRange();
        sheet.Value(r.row, r.column).toString();
        sheet.AutoFit(1, 40);
    }
}

// The screens' readers over the read workbook: the template's rows by their key and
// the device list, as an import would take them.
class CSession : public CSaveToExcel {
public:
    void Read(std::unique_ptr<orvxl::CWorkbook> book)
    {
        m_pWorkBook = std::move(book);
        GB28181_TEMPLATE_MAP rows;
        ReadGB28181Template(&rows);
        if (rows.size() > size_t(kMaxReadRecords) || rows.count(""))
            abort();
        std::vector<DEVICE_INFO> devices;
        ReadDeviceList(devices);
        if (devices.size() > size_t(kMaxReadRecords))
            abort();
        for (const DEVICE_INFO& d : devices) {
            if (!d.stuSearchInfo.szIP[0] || !memchr(d.stuSearchInfo.szIP, 0, sizeof d.stuSearchInfo.szIP))
                abort();
        }
        Close();
    }
};

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::unique_ptr<orvxl::CWorkbook> book;
    if (data[0] % 2 == 0) {
        book = orvxl::ReadXlsx(data + 1, size - 1);
    } else {
        CParts parts(data + 1, size - 1);
        book = orvxl::ReadXlsxParts(parts);
    }
    if (book) {
        Touch(*book);
        static CSession session;
        session.Read(std::move(book));
    }
    return 0;
}
