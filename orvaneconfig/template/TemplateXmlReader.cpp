/*
 * Reads a template file into records, after screening its bytes at several layers. The constructor
 * reads a bounded regular file. It checks the attribute count per tag, UTF-8 validity and
 * character references on the raw text, parses it, then checks the decoded names and values. Every
 * read goes through Element to find group and child below the root. ReadInt, ReadByte and ReadText
 * write a field only when the attribute exists and passes its check, so a bad value leaves what
 * the caller put there. ParseTemplateNumber and LeadingTemplateNumber are the number rules shared
 * with other code.
 */
#include "TemplateXmlReader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include <QTextCodec>

#include "SFFileRead.h"
#include "SFStreamConvert.h"
#include "TemplateNumber.h"

using SF_SOFT_BASE::CSFStreamConvert;
using SF_SOFT_BASE::SF_CP_UTF8;

namespace {

std::string Utf8(const wchar_t* text)
{
    // A null text or a failed conversion both give an empty string.
    if (!text)
        return std::string();
    CSFStreamConvert convert(text, SF_CP_UTF8);
    return convert.GetMultiByte() ? std::string(convert.GetMultiByte()) : std::string();
}

// Copies at most maxLength - 1 characters and terminates.
void CopyWide(const std::string& utf8, wchar_t* buffer, int maxLength)
{
    // maxLength must be at least 1, which the callers ensure. With 1 only the terminator is
    // written.
    CSFStreamConvert convert(utf8.c_str(), SF_CP_UTF8);
    const wchar_t* wide = convert.GetWideChar() ? convert.GetWideChar() : L"";
    const size_t n = std::min(std::wcslen(wide), size_t(maxLength - 1));
    std::wmemcpy(buffer, wide, n);
    buffer[n] = L'\0';
}

bool ReadInt(const tinyxml2::XMLElement* e, const char* name, int32_t* field)
{
    long long v = 0;
    // Failure returns false and leaves the field untouched. "12abc" is refused, and " 7\n" is
    // accepted as 7.
    if (!ParseTemplateNumber(e->Attribute(name), INT32_MIN, INT32_MAX, &v))
        return false;
    *field = int32_t(v);
    return true;
}

void ReadByte(const tinyxml2::XMLElement* e, const char* name, uint8_t* field)
{
    long long v = 0;
    // The range 0 to 255 is checked before narrowing: "256" or "-1" leaves the byte as it was.
    if (ParseTemplateNumber(e->Attribute(name), 0, 255, &v))
        *field = uint8_t(v);
}

// At most 49 bytes, cut before a character split by the limit, always terminated.
void ReadText(const tinyxml2::XMLElement* e, const char* name, char (&field)[TEMPLATE_TEXT_SIZE])
{
    if (const char* text = e->Attribute(name))
        SetTemplateText(field, text);
}

bool IsUtf8(const char* text, size_t size)
{
    // The codec is looked up once. IgnoreHeader keeps a leading byte-order mark as an ordinary
    // character instead of skipping it.
    static QTextCodec* const utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    utf8->toUnicode(text, int(size), &state);
    // invalidChars counts malformed sequences, and remainingChars counts a multi-byte sequence cut
    // off at the end. Both must be zero.
    return state.invalidChars == 0 && state.remainingChars == 0;
}

bool IsUtf8(const char* text)
{
    // A null name or value counts as valid, since tinyxml2 may hand back null.
    return !text || IsUtf8(text, std::strlen(text));
}

// Every element name, attribute name and attribute value (an iterative walk: the parser
// allows deep nesting).
bool TextsAreUtf8(const tinyxml2::XMLDocument& doc)
{
    // A stack of elements; the visiting order does not matter, only that every element is reached.
    std::vector<const tinyxml2::XMLElement*> pending;
    if (const tinyxml2::XMLElement* root = doc.RootElement())
        pending.push_back(root);
    while (!pending.empty()) {
        const tinyxml2::XMLElement* e = pending.back();
        pending.pop_back();
        if (!IsUtf8(e->Name()))
            return false;
        for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next())
            if (!IsUtf8(a->Name()) || !IsUtf8(a->Value()))
                return false;
        for (const tinyxml2::XMLElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
            pending.push_back(c);
    }
    return true;
}

// A character reference names a character: "&#" and decimal digits or "&#x" and hex
// digits, then ";", for 1 to 0x10FFFF. The parser makes NUL of "&#0;", "&#;", "&#x;" and
// of digits past its count, which cuts the value there, and drops a number past what it
// writes.
bool ReferencesNameCharacters(const char* text)
{
    // Each search resumes two characters past the last "&#", so references next to each other are
    // each checked. Any null text passes.
    for (const char* p = text ? std::strstr(text, "&#") : nullptr; p; p = std::strstr(p + 2, "&#")) {
        // Only a lowercase "x" marks hex. In "&#X41;" the "X" is no digit, so the reference has no
        // digits and is refused.
        const bool hex = p[2] == 'x';
        const char* const digits = p + (hex ? 3 : 2);
        const char* q = digits;
        unsigned long value = 0;
        for (;; ++q) {
            int digit = -1;
            if (*q >= '0' && *q <= '9')
                digit = *q - '0';
            else if (hex && ((*q >= 'a' && *q <= 'f') || (*q >= 'A' && *q <= 'F')))
                digit = (*q | 0x20) - 'a' + 10;
            if (digit < 0)
                break;
            // Checking after every digit keeps value below 0x10FFFF * 16 + 16, so it cannot
            // overflow. "&#1114112;" is refused as soon as it passes 0x10FFFF.
            value = value * (hex ? 16 : 10) + unsigned(digit);
            if (value > 0x10FFFF)
                return false;
        }
        // "&#65;" passes. "&#;", "&#65" with no ";", and "&#0;" are each refused.
        if (q == digits || *q != ';' || value == 0)
            return false;
    }
    return true;
}

// The references of every attribute value and text, read from a parse that leaves them as
// written (comments and CDATA hold none).
bool DocumentReferencesNameCharacters(const std::string& bytes)
{
    // With no "&#" in the bytes there is nothing to check, and the second parse is skipped.
    if (bytes.find("&#") == std::string::npos)
        return true;
    // processEntities false keeps references as written, so the checks see the digits and not the
    // characters they produce.
    tinyxml2::XMLDocument raw(false);
    // A text that does not parse is refused here, so the constructor then loads nothing.
    if (raw.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS)
        return false;
    std::vector<const tinyxml2::XMLNode*> pending;
    for (const tinyxml2::XMLNode* n = raw.FirstChild(); n; n = n->NextSibling())
        pending.push_back(n);
    while (!pending.empty()) {
        const tinyxml2::XMLNode* n = pending.back();
        pending.pop_back();
        if (const tinyxml2::XMLText* text = n->ToText()) {
            // CDATA is copied verbatim by the parser, so references inside it are skipped.
            // Comments and declarations are neither text nor element and fall through.
            if (!text->CData() && !ReferencesNameCharacters(text->Value()))
                return false;
        } else if (const tinyxml2::XMLElement* e = n->ToElement()) {
            for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next())
                if (!ReferencesNameCharacters(a->Value()))
                    return false;
            for (const tinyxml2::XMLNode* c = e->FirstChild(); c; c = c->NextSibling())
                pending.push_back(c);
        }
    }
    return true;
}

// Counts the attributes of every start tag in the raw text ("=" outside quotes): the
// parser only takes attributes written name="value".
bool AttributesWithinBound(const std::string& text)
{
    const size_t n = text.size();
    size_t i = 0;
    auto skipPast = [&](const char* end, size_t from) {
        const size_t at = text.find(end, from);
        // An unterminated comment, CDATA or instruction moves i to the end, and the next find then
        // returns npos and ends the scan.
        i = at == std::string::npos ? n : at + std::strlen(end);
    };
    while ((i = text.find('<', i)) != std::string::npos) {
        if (text.compare(i, 4, "<!--") == 0) {
            skipPast("-->", i + 4);
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            skipPast("]]>", i + 9);
        } else if (text.compare(i, 2, "<?") == 0) {
            skipPast("?>", i + 2);
        } else if (i + 1 < n && (text[i + 1] == '!' || text[i + 1] == '/')) {
            // Other "<!" forms and end tags hold no attributes and are skipped to the next ">".
            skipPast(">", i + 1);
        } else {
            int attributes = 0;
            char quote = 0;
            // Quotes are tracked so that "=" or ">" inside a value neither counts nor ends the
            // tag. A tag with 25 "=" outside quotes is refused.
            for (++i; i < n; ++i) {
                const char c = text[i];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    if (++attributes > CTemplateXmlReader::MAX_ELEMENT_ATTRIBUTES)
                        return false;
                } else if (c == '>') {
                    break;
                }
            }
        }
    }
    return true;
}

} // namespace

bool ParseTemplateNumber(const char* text, long long lo, long long hi, long long* out)
{
    if (!text)
        return false;
    // errno is cleared first so ERANGE can only come from this strtoll call.
    errno = 0;
    char* end = nullptr;
    // Base 10 only: "0x10" stops after "0" and is then refused because "x" remains.
    const long long v = std::strtoll(text, &end, 10);
    // end == text means no digits, which covers the empty text.
    if (end == text || errno == ERANGE)
        return false;
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')
        ++end;
    // Only spaces, tabs and line breaks may follow the digits. "300" with hi 255 is refused, and
    // out keeps its value.
    if (*end != '\0' || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

int LeadingTemplateNumber(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    // Behaves like atoi but saturates: "  -12abc" gives -12 and text with no digits gives 0.
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // Digits past the int range only keep the value at its bound.
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (v <= INT_MAX)
            v = v * 10 + (*p - '0');
    if (negative)
        v = -v;
    return int(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, v)));
}

CTemplateXmlReader::CTemplateXmlReader(std::string path)
{
    // Bounded before the parser sees anything: a template is a few KB, and the parser's
    // check of repeated attribute names grows with the square of an element's attributes.
    std::string bytes;
    // Any result other than Read, such as a missing file, too many bytes or a non-regular file,
    // leaves the reader empty with no path.
    if (SFReadRegularFile(path, size_t(MAX_FILE_BYTES), bytes) != SFReadResult::Read)
        return;
    // The cheap raw-text scans run first, and each one refuses the whole file.
    if (!AttributesWithinBound(bytes) || !IsUtf8(bytes.data(), bytes.size())
        || !DocumentReferencesNameCharacters(bytes))
        return;
    // A parse error is not a refusal: the path is still stored below, so GetTemplateName works
    // while every group read finds no root.
    m_doc.Parse(bytes.data(), bytes.size());
    // Character references can still make text that is no UTF-8.
    if (!m_doc.Error() && !TextsAreUtf8(m_doc)) {
        // Clearing drops the parsed tree, and returning here leaves the path empty.
        m_doc.Clear();
        return;
    }
    m_path = std::move(path);
}

CTemplateXmlReader::~CTemplateXmlReader() = default;

tinyxml2::XMLElement* CTemplateXmlReader::Element(const char* group, const char* child)
{
    tinyxml2::XMLElement* root = m_doc.RootElement();
    tinyxml2::XMLElement* g = root ? root->FirstChildElement(group) : nullptr;
    // A null child asks for the group element itself, which IsValidTemplate and GetGroupEnable
    // use.
    if (!g || !child)
        return g;
    return g->FirstChildElement(child);
}

tinyxml2::XMLElement* CTemplateXmlReader::Element(const wchar_t* group, const wchar_t* child)
{
    // Unlike the narrow overload, a null child here gives no element at all.
    if (!group || !child)
        return nullptr;
    return Element(Utf8(group).c_str(), Utf8(child).c_str());
}

int CTemplateXmlReader::IsValidTemplate()
{
    wchar_t root[16] = {};
    // A 16-character buffer holds up to 15 characters of the root name. Any name of the four kinds
    // fits, and a longer name fails the comparison below.
    if (GetRootName(root, 16) != 0)
        return 0;
    if (std::wcscmp(root, L"IPC") != 0 && std::wcscmp(root, L"NVR") != 0 && std::wcscmp(root, L"DVR") != 0
        && std::wcscmp(root, L"SD") != 0)
        return 0;
    for (const char* group : {"VideoColor", "BLCMode", "DayNightMode", "Encode", "PcSyn"})
        if (!Element(group, nullptr))
            return 0;
    return 1;
}

int CTemplateXmlReader::GetRootName(wchar_t* buffer, int maxLength)
{
    const tinyxml2::XMLElement* root = m_doc.RootElement();
    if (!root || !buffer || maxLength <= 0)
        return -1;
    CopyWide(root->Name(), buffer, maxLength);
    return 0;
}

int CTemplateXmlReader::GetTemplateName(wchar_t* buffer, int maxLength)
{
    if (!buffer || maxLength <= 0)
        return 0;
    // Only "/" separates directories. The last ".xml" is taken, so "a.xml.bak" names "a" and
    // "/t/Day.xml" names "Day".
    const size_t slash = m_path.rfind('/');
    const size_t begin = slash == std::string::npos ? 0 : slash + 1;
    size_t end = m_path.rfind(".xml");
    if (end == std::string::npos)
        end = m_path.size();
    // For example "/x.xml/y" has its ".xml" before the last "/" and leaves the buffer untouched.
    if (end <= begin)
        return 0; // empty, or ".xml" before the last "/"
    CopyWide(m_path.substr(begin, end - begin), buffer, maxLength);
    return 0;
}

int CTemplateXmlReader::GetGroupEnable(const wchar_t* group)
{
    if (!group)
        return 0;
    const tinyxml2::XMLElement* g = Element(Utf8(group).c_str(), nullptr);
    int32_t enable = 0;
    // A missing group, a missing attribute and a non-number all give 0, the same as a disabled
    // group.
    if (!g || !ReadInt(g, "enable", &enable))
        return 0;
    return enable;
}

int CTemplateXmlReader::ReadVideoColor(const wchar_t* group, const wchar_t* child, tagTEMPLATECOLOR* color)
{
    const tinyxml2::XMLElement* e = Element(group, child);
    if (!e || !color)
        return 0;
    ReadInt(e, "id", &color->nId);
    ReadInt(e, "ColorMode", &color->nColorMode);
    ReadInt(e, "Brightness", &color->nBrightness);
    ReadInt(e, "Contrast", &color->nContrast);
    ReadInt(e, "Hue", &color->nHue);
    ReadInt(e, "Saturation", &color->nSaturation);
    return 1;
}

int CTemplateXmlReader::ReadBLCMode(const wchar_t* group, const wchar_t* child, tagTEMPLATEBLC* blc)
{
    const tinyxml2::XMLElement* e = Element(group, child);
    if (!e || !blc)
        return 0;
    ReadInt(e, "id", &blc->nId);
    ReadByte(e, "Backlight", &blc->byBacklight);
    ReadByte(e, "WideDynamicRange", &blc->byWideDynamicRange);
    ReadByte(e, "GlareInhibition", &blc->byGlareInhibition);
    return 1;
}

int CTemplateXmlReader::ReadDayNight(const wchar_t* group, const wchar_t* child, tagTEMPLATEDAYNIGHT* dayNight)
{
    const tinyxml2::XMLElement* e = Element(group, child);
    if (!e || !dayNight)
        return 0;
    ReadInt(e, "id", &dayNight->nId);
    ReadByte(e, "DayNight", &dayNight->byDayNight);
    return 1;
}

int CTemplateXmlReader::ReadFileManage(const wchar_t* group, const wchar_t* child, tagTEMPLATEFILEMANAGE* fileManage)
{
    const tinyxml2::XMLElement* e = Element(group, child);
    if (!e || !fileManage)
        return 0;
    ReadInt(e, "id", &fileManage->nId);
    ReadInt(e, "FileManage", &fileManage->nFileManage);
    // The code tested is the one in the record after the read. With a missing or refused
    // "FileManage" the caller's value decides, which for a zero-filled record skips the times.
    if (fileManage->nFileManage == 2) {
        ReadInt(e, "StartTimeHour", &fileManage->nStartHour);
        ReadInt(e, "StartTimeMinute", &fileManage->nStartMinute);
        ReadInt(e, "StartTimeSecond", &fileManage->nStartSecond);
        ReadInt(e, "EndTimeHour", &fileManage->nEndHour);
        ReadInt(e, "EndTimeMinute", &fileManage->nEndMinute);
        ReadInt(e, "EndTimeSecond", &fileManage->nEndSecond);
    }
    return 1;
}

int CTemplateXmlReader::ReadEncode(const wchar_t* group, const wchar_t* child, tagTEMPLATEENCODE* encode)
{
    const tinyxml2::XMLElement* e = Element(group, child);
    if (!e || !encode)
        return 0;
    ReadInt(e, "MStreamNType", &encode->nMainStreamType);
    ReadInt(e, "MStreamNFrameRate", &encode->nMainFrameRate);
    ReadInt(e, "MStreamNBitRateControl", &encode->nMainBitRateControl);
    ReadInt(e, "MStreamNImageQuality", &encode->nMainImageQuality);
    ReadInt(e, "MStreamNBitRate", &encode->nMainBitRate);
    ReadText(e, "MStreamNCodeMode", encode->szMainCodeMode);
    ReadInt(e, "MStreamNHeight", &encode->nMainHeight);
    ReadInt(e, "MStreamNWidth", &encode->nMainWidth);
    ReadInt(e, "MVideoStandard", &encode->nMainVideoStandard);
    ReadInt(e, "MAudioEnable", &encode->bMainAudioEnable);
    ReadText(e, "MAudioEncode", encode->szMainAudioEncode);
    ReadInt(e, "EStreamMEnable", &encode->bExtraStreamEnable);
    ReadInt(e, "EStreamNType", &encode->nExtraStreamType);
    ReadInt(e, "EStreamNFrameRate", &encode->nExtraFrameRate);
    ReadInt(e, "EStreamNBitRateControl", &encode->nExtraBitRateControl);
    ReadInt(e, "EStreamNImageQuality", &encode->nExtraImageQuality);
    ReadInt(e, "EStreamNBitRate", &encode->nExtraBitRate);
    ReadText(e, "EStreamNCodeMode", encode->szExtraCodeMode);
    ReadInt(e, "EStreamNHeight", &encode->nExtraHeight);
    ReadInt(e, "EStreamNWidth", &encode->nExtraWidth);
    ReadInt(e, "EVideoStandard", &encode->nExtraVideoStandard);
    ReadInt(e, "EAudioEnable", &encode->bExtraAudioEnable);
    ReadText(e, "EAudioEncode", encode->szExtraAudioEncode);
    return 1;
}

int CTemplateXmlReader::ReadTemplate(tagTEMPLATEINFO* info)
{
    if (!info)
        return 0;
    // The name's result is ignored: it is always 0, even when nothing was written.
    GetTemplateName(info->szName, TEMPLATE_NAME_SIZE);
    if (GetRootName(info->szKind, TEMPLATE_KIND_SIZE) != 0)
        return 0;
    // The && chain stops at the first group that is missing, and the later records stay as the
    // caller passed them.
    return ReadDayNight(L"DayNightMode", L"Channel", &info->stuDayNight)
        && ReadBLCMode(L"BLCMode", L"Channel", &info->stuBLC)
        && ReadVideoColor(L"VideoColor", L"Channel", &info->stuColor)
        && ReadFileManage(L"FileManageMode", L"Channel", &info->stuFileManage)
        && ReadEncode(L"Encode", L"Channel", &info->stuEncode);
}

int CTemplateXmlReader::ReadIFrameInterval(int* mainInterval, int* extraInterval)
{
    const tinyxml2::XMLElement* e = Element("IntervalI", "IFrameInterval");
    if (!e || !mainInterval || !extraInterval)
        return 0;
    ReadInt(e, "IFrameIntervalM", mainInterval);
    ReadInt(e, "IFrameIntervalE", extraInterval);
    return 1;
}

int CTemplateXmlReader::ReadTimeFormat(int* dstEnable, int* dateFormat)
{
    const tinyxml2::XMLElement* e = Element("Romania", "TimeFormat");
    if (!e || !dstEnable || !dateFormat)
        return 0;
    ReadInt(e, "DSTEnable", dstEnable);
    ReadInt(e, "DateFormat", dateFormat);
    return 1;
}

int CTemplateXmlReader::ReadNTP(std::string* domainName, int* timeZone)
{
    const tinyxml2::XMLElement* e = Element("Romania", "NTP");
    if (!e || !domainName || !timeZone)
        return 0;
    const char* name = e->Attribute("DomainName");
    *domainName = name ? name : "";
    ReadInt(e, "TimeZone", timeZone);
    return 1;
}

int CTemplateXmlReader::ReadDST(int* startMonth, int* startTime, int* startDay, int* endMonth, int* endTime,
                                int* endDay)
{
    const tinyxml2::XMLElement* e = Element("Romania", "DST");
    // Every output pointer must be non-null, or nothing is read.
    if (!e || !startMonth || !startTime || !startDay || !endMonth || !endTime || !endDay)
        return 0;
    ReadInt(e, "StartMonth", startMonth);
    ReadInt(e, "StartTime", startTime);
    ReadInt(e, "StartDay", startDay);
    ReadInt(e, "EndMonth", endMonth);
    ReadInt(e, "EndTime", endTime);
    ReadInt(e, "EndDay", endDay);
    return 1;
}
