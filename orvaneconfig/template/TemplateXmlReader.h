// Reading template files (the format TemplateWriter.h writes) and merging a template's
// encode settings into a device's "Encode" configuration.
//
// One reader is made for one file, used by one thread and discarded; it shares nothing, so
// the UI thread and every apply job may each hold their own. Every read walks the document
// from the root again: a group is the first element of its name below the root, its values
// the first element of the child name (callers pass "Channel") below the group. Group and
// child names are wide texts, paths and texts inside the file UTF-8.
// Everything in the file is checked before use: a missing attribute, one that is not a
// whole decimal number, or one out of its field's range leaves the field as it was (callers
// hand in zero-filled records); texts are cut to 49 bytes.
#pragma once

#include <string>

#include <tinyxml2.h>

#include "TemplateInfo.h"

class CTemplateXmlReader {
public:
    // Size of the JSON text buffer of EncodeToJson, terminator included.
    static constexpr int ENCODE_JSON_SIZE = 10240;

    // A template is a few KB: a larger file, or one with an element of more attributes
    // than the "Encode" channel's, is no template and is refused before it is parsed.
    static constexpr long MAX_FILE_BYTES = 256 * 1024;
    static constexpr int MAX_ELEMENT_ATTRIBUTES = 24;

    // Loads the file only when it is a regular file (a FIFO is not waited for) within the
    // bounds above and its text is UTF-8 throughout; otherwise the document and the stored
    // path stay empty and every read below fails. A file that does not parse just has no
    // groups.
    explicit CTemplateXmlReader(std::string path);
    ~CTemplateXmlReader();
    CTemplateXmlReader(const CTemplateXmlReader&) = delete;
    CTemplateXmlReader& operator=(const CTemplateXmlReader&) = delete;

    // 1 when the root is "IPC", "NVR", "DVR" or "SD" and "VideoColor", "BLCMode",
    // "DayNightMode", "Encode" and "PcSyn" are below it ("FileManageMode" may be missing).
    int IsValidTemplate();
    // The root element's name, at most maxLength - 1 characters and terminated: 0; -1 (buffer
    // untouched) when there is no root or no room.
    int GetRootName(wchar_t* buffer, int maxLength);
    // The template's name: the path between its last "/" and its last ".xml" (case-sensitive),
    // at most maxLength - 1 characters and terminated. Always 0; the buffer is untouched when
    // the name is empty, ".xml" lies before the last "/", or the file did not open.
    int GetTemplateName(wchar_t* buffer, int maxLength);
    // The group's "enable" value; 0 when the group or the attribute is missing or no number.
    int GetGroupEnable(const wchar_t* group);

    // Group readers: 1 when group/child exists (its attributes then fill the record), else 0.
    int ReadVideoColor(const wchar_t* group, const wchar_t* child, tagTEMPLATECOLOR* color);
    int ReadBLCMode(const wchar_t* group, const wchar_t* child, tagTEMPLATEBLC* blc);
    int ReadDayNight(const wchar_t* group, const wchar_t* child, tagTEMPLATEDAYNIGHT* dayNight);
    // "id" and "FileManage"; the six times only when the code read is 2.
    int ReadFileManage(const wchar_t* group, const wchar_t* child, tagTEMPLATEFILEMANAGE* fileManage);
    // Every "Encode" attribute but "id".
    int ReadEncode(const wchar_t* group, const wchar_t* child, tagTEMPLATEENCODE* encode);

    // 1 when group/"Channel" exists and every value in it that a form control shows is one
    // the control can hold (TemplateFormRanges.h): a whole number in its range, the day
    // window's times only for the rule by time, the WDR or HLC level only for its mode.
    // "id" and the texts are not checked. 0 otherwise: the group is not applied.
    int GroupValuesAllowed(const wchar_t* group);

    // Name (from the path), kind (root), day/night, backlight, colour, file management and
    // encode, in this order; stops at the first step that fails, leaving the earlier parts
    // filled. 1 only when every step succeeded. "enable" is not consulted.
    int ReadTemplate(tagTEMPLATEINFO* info);

    // Merges the template's group/child (callers pass "Encode", "Channel") into the device's
    // answer to "configManager.getConfig" of "Encode", held as JSON text in buffer
    // (ENCODE_JSON_SIZE bytes, read and rewritten):
    // - main stream: into params.table.MainFormat[n], n = "MStreamNType" (0 when missing; the
    //   code mode is merged only when "MStreamNType" is present);
    // - extra stream, only when "EStreamNType" (m) is present: ExtraFormat[m].VideoEnable from
    //   "EStreamMEnable"; the extra video values only when flag is 0 or "EStreamMEnable" is
    //   present and nonzero; AudioEnable and the audio compression whatever the flag;
    // - code modes "H.264"/"H.264B"/"H.264H" become Compression "H.264" with Profile "Main"/
    //   "Baseline"/"High"; any other text is the Compression, the Profile untouched; an
    //   empty audio compression is not merged; bit-rate control 0 is "CBR", else "VBR".
    // Everything the template does not set stays as the device sent it. Returns 1 with the
    // compact text in buffer. Returns 0 and leaves the buffer untouched when the element is
    // missing, the text is no JSON, params.table is no object, an array used is missing or
    // lacks the index, an entry, "Video" or "Audio" on the way is neither an object nor
    // absent, or the result does not fit the buffer with its terminator.
    int EncodeToJson(const wchar_t* group, const wchar_t* child, char* buffer, int flag);

    // Groups a template made by this program never holds (no caller reads them yet); a
    // missing attribute leaves its output unchanged. 1 when the element exists.
    // "IntervalI"/"IFrameInterval": "IFrameIntervalM", "IFrameIntervalE".
    int ReadIFrameInterval(int* mainInterval, int* extraInterval);
    // "Romania"/"TimeFormat": "DSTEnable", "DateFormat".
    int ReadTimeFormat(int* dstEnable, int* dateFormat);
    // "Romania"/"NTP": "DomainName" ("" when missing), "TimeZone".
    int ReadNTP(std::string* domainName, int* timeZone);
    // "Romania"/"DST": "StartMonth", "StartTime", "StartDay", "EndMonth", "EndTime", "EndDay".
    int ReadDST(int* startMonth, int* startTime, int* startDay, int* endMonth, int* endTime, int* endDay);

private:
    tinyxml2::XMLElement* Element(const char* group, const char* child);
    tinyxml2::XMLElement* Element(const wchar_t* group, const wchar_t* child);

    tinyxml2::XMLDocument m_doc;
    std::string m_path;
};
