// The GB28181 template workbook: 40 columns A:AN, row 1 the headers, then one device per
// row: the IP, the record's switch, and the two server blocks of nineteen fields each.
#include <QString>

#include <cstddef>
#include <cstring>

#include "SaveToExcel.h"
#include "common/LangText.h"

namespace {

// How a cell is stored into the record: a 4-byte int, a 16-bit port, or text cut to the field's
// size.
enum class EKind { Int, Port, Text };

// One of the nineteen fields of a server block. Its index in kFields is its column offset from the
// block's Enable column.
struct SField {
    const wchar_t* name;   // header after "Server1-" / "Server2-"
    EKind kind;
    size_t offset;         // in GB28181_SERVER_INFO
    size_t size;           // of a text field
    const char* sample1;   // row 2, typed input; null: not written
    const char* sample2;
};

// offsetof places each value within GB28181_SERVER_INFO; the size is taken only for text fields
// and is 0 for numbers.
#define INT_FIELD(n, f, a, b) {n, EKind::Int, offsetof(GB28181_SERVER_INFO, f), 0, a, b}
#define PORT_FIELD(n, f, a, b) {n, EKind::Port, offsetof(GB28181_SERVER_INFO, f), 0, a, b}
#define TEXT_FIELD(n, f, a, b) {n, EKind::Text, offsetof(GB28181_SERVER_INFO, f), sizeof(GB28181_SERVER_INFO::f), a, b}

// Written as the sample of both blocks' Enable cells. It does not read as a number, so it stays a
// text cell.
const char kComment[] = "0:模块关闭; 1:GB28181接入; 2:GB35114接入";

// Samples starting with an apostrophe stay texts through typed input, so long digit strings keep
// every digit. A null sample leaves the cell untouched, and "" leaves it empty.
const SField kFields[19] = {
    INT_FIELD(L"Enable", Enable, kComment, kComment),
    TEXT_FIELD(L"SipSvrId", SipSvrId, "'34020000002000000001", "'34020000002000000001"),
    TEXT_FIELD(L"Domain", Domain, "'3402000000", "'3402000000"),
    TEXT_FIELD(L"SipSvrIp", SipSvrIp, "192.168.1.112", "192.168.1.112"),
    TEXT_FIELD(L"DeviceId", DeviceId, "'34020000001110000001", "'34020000001110000001"),
    TEXT_FIELD(L"Password", Password, "'90617252", "90617252"),
    PORT_FIELD(L"LocalSipPort", LocalSipPort, "5060", "5060"),
    PORT_FIELD(L"SipSvrPort", SipSvrPort, "5060", "5060"),
    INT_FIELD(L"SipRegExpires", SipRegExpires, "3600", "3600"),
    INT_FIELD(L"RegInterval", RegInterval, "60", "60"),
    INT_FIELD(L"KeepAliveCircle", KeepAliveCircle, "60", "60"),
    INT_FIELD(L"MaxTimeoutTimes", MaxTimeoutTimes, "3", "3"),
    TEXT_FIELD(L"CivilCode", CivilCode, "'340200", ""),
    TEXT_FIELD(L"IntervideoID", IntervideoID, "'000001000", ""),
    TEXT_FIELD(L"ChannelId", ChannelId, nullptr, "'34020000001310000001"),
    INT_FIELD(L"AlarmLevel", ChannelAlarmLevel, "1", "1"),
    TEXT_FIELD(L"AlarmChannelId", AlarmChannelId, "'34020000001340000001", "'34020000001340000001"),
    INT_FIELD(L"AlarmLevel", AlarmChannelAlarmLevel, "1", "1"),
    TEXT_FIELD(L"AudioOutPutChnId", AudioOutPutChnId, "'34020000001370000001", "'34020000001370000001"),
};

// Field i of server 0 lands in column 3 + i (C to U), and of server 1 in 22 + i (V to AN, 40).
const int kServerColumn[2] = {3, 22};   // C and V: each block's Enable column
const QColor kCommentColor(56, 102, 152);

QString Lang(const std::wstring& key)
{
    return QString::fromWCharArray(GetLangText(key.c_str()));
}

}   // namespace

bool CSaveToExcel::WriteGB28181Template()
{
    if (!m_pWorkBook)
        return false;
    if (!TakeActiveSheet())
        return true;
    SetCellValue(1, 1, Lang(L"IP"));
    SetCellValue(1, 2, Lang(L"AllEnable"));
    SetCellValue(2, 1, "192.168.1.108");
    // Typed input turns "TRUE" into a boolean, which the reader takes back with toBool.
    SetCellValue(2, 2, "TRUE");
    for (int server = 0; server < 2; ++server) {
        std::wstring prefix = server == 0 ? L"Server1-" : L"Server2-";
        for (int i = 0; i < 19; ++i) {
            const SField& f = kFields[i];
            int column = kServerColumn[server] + i;
            // Headers are looked up by prefixed key, such as "Server2-Domain". Both AlarmLevel
            // fields of a block therefore share one header text.
            SetCellValue(1, column, Lang(prefix + f.name));
            const char* sample = server == 0 ? f.sample1 : f.sample2;
            if (sample)
                SetCellValue(2, column, QString::fromUtf8(sample));
        }
        // Only the Enable sample cells, which hold the comment, are set in italics and coloured.
        SetCellItalic(2, kServerColumn[server], true);
        SetCellColor(2, kServerColumn[server], kCommentColor);
    }
    AutoFitColumns("A:AN");
    // The sheet is released; the next writer or reader must take it again.
    ReleaseSheet();
    return true;
}

void CSaveToExcel::ReadGB28181Template(GB28181_TEMPLATE_MAP* result)
{
    m_readCut = false;
    if (!result || !TakeActiveSheet())
        return;
    ForEachKeyedRow(1, [&](int row) {
        char key[16];
        // 15 bytes of UTF-8 at most, plus the terminator. A longer column A text is cut at a
        // character boundary and keys the record under the cut text.
        orvxl::CopyUtf8Text(key, sizeof key - 1, CellValue(row, 1).toString());
        if (!key[0]) // a text that starts with a NUL character names nothing either
            return;
        GB28181_TEMPLATE_INFO info;
        std::memset(&info, 0, sizeof info);
        info.AllEnable = CellValue(row, 2).toBool();
        for (int server = 0; server < 2; ++server) {
            // Fields are written through a byte pointer at their offsets, with memcpy for the
            // numbers, following the kFields table instead of naming members.
            char* base = reinterpret_cast<char*>(&info.Server[server]);
            for (int i = 0; i < 19; ++i) {
                const SField& f = kFields[i];
                QVariant v = CellValue(row, kServerColumn[server] + i);
                if (f.kind == EKind::Text) {
                    // size - 1 keeps the last byte for the terminator left by the memset.
                    orvxl::CopyUtf8Text(base + f.offset, f.size - 1, v.toString());
                } else if (f.kind == EKind::Port) {
                    // Only the low 16 bits are kept: 70000 becomes 4464.
                    uint16_t port = uint16_t(v.toInt() & 0xFFFF);
                    std::memcpy(base + f.offset, &port, sizeof port);
                } else {
                    int n = v.toInt();
                    std::memcpy(base + f.offset, &n, sizeof n);
                }
            }
        }
        (*result)[key] = info;
    });
    ReleaseSheet();
}
