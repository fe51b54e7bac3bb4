/*
 * Serialises a template record into XML text with tinyxml2 and saves it. TemplateFileText builds
 * the document: a root named after the kind, then one group per record part, each made by
 * AddChannel with the values set on its "Channel" child. WriteTemplateFile takes that text and
 * hands it to SFReplaceFile. The order of the AddChannel calls and SetAttribute calls is the order
 * the elements and attributes appear in the file.
 */
#include "TemplateWriter.h"

#include <tinyxml2.h>

#include <cstring>

#include <QDebug>

#include "SFFileReplace.h"

namespace {

bool IsTemplateKind(const std::string& kind)
{
    // An exact, case-sensitive match, so "ipc" or "IPC " is refused.
    return kind == "IPC" || kind == "NVR" || kind == "DVR" || kind == "SD";
}

tinyxml2::XMLElement* AddChannel(tinyxml2::XMLDocument& doc, tinyxml2::XMLElement* root, const char* group)
{
    // Each call appends a new group at the end of the root and returns its fresh "Channel" child
    // for the caller to fill.
    tinyxml2::XMLElement* element = doc.NewElement(group);
    element->SetAttribute("enable", 1);
    root->InsertEndChild(element);
    tinyxml2::XMLElement* channel = doc.NewElement("Channel");
    element->InsertEndChild(channel);
    return channel;
}

// The record's texts may come unterminated from a careless producer: never read past them.
void SetText(tinyxml2::XMLElement* e, const char* name, const char (&field)[TEMPLATE_TEXT_SIZE])
{
    // strnlen stops at the first NUL or at TEMPLATE_TEXT_SIZE bytes, so a field with no terminator
    // is written as all of its bytes.
    e->SetAttribute(name, std::string(field, strnlen(field, TEMPLATE_TEXT_SIZE)).c_str());
}

} // namespace

std::string TemplateFileText(const std::string& kind, const tagTEMPLATEINFO& info)
{
    if (!IsTemplateKind(kind))
        return std::string();
    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* root = doc.NewElement(kind.c_str());
    doc.InsertEndChild(root);

    tinyxml2::XMLElement* c = AddChannel(doc, root, "VideoColor");
    c->SetAttribute("id", info.stuColor.nId);
    c->SetAttribute("ColorMode", info.stuColor.nColorMode);
    c->SetAttribute("Brightness", info.stuColor.nBrightness);
    c->SetAttribute("Contrast", info.stuColor.nContrast);
    c->SetAttribute("Hue", info.stuColor.nHue);
    c->SetAttribute("Saturation", info.stuColor.nSaturation);

    c = AddChannel(doc, root, "BLCMode");
    c->SetAttribute("id", info.stuBLC.nId);
    // The byte fields are cast so they are written as decimal numbers.
    c->SetAttribute("Backlight", int(info.stuBLC.byBacklight));
    c->SetAttribute("WideDynamicRange", int(info.stuBLC.byWideDynamicRange));
    c->SetAttribute("GlareInhibition", int(info.stuBLC.byGlareInhibition));

    c = AddChannel(doc, root, "DayNightMode");
    c->SetAttribute("id", info.stuDayNight.nId);
    c->SetAttribute("DayNight", int(info.stuDayNight.byDayNight));

    const tagTEMPLATEFILEMANAGE& f = info.stuFileManage;
    c = AddChannel(doc, root, "FileManageMode");
    c->SetAttribute("id", f.nId);
    // Any other code, 1 for example, writes no "FileManage" attribute at all.
    if (f.nFileManage == 0 || f.nFileManage == 2 || f.nFileManage == 3 || f.nFileManage == 4)
        c->SetAttribute("FileManage", f.nFileManage);
    // The times are written only for code 2, which is also the only code for which ReadFileManage
    // reads them back.
    if (f.nFileManage == 2) {
        c->SetAttribute("StartTimeHour", f.nStartHour);
        c->SetAttribute("StartTimeMinute", f.nStartMinute);
        c->SetAttribute("StartTimeSecond", f.nStartSecond);
        c->SetAttribute("EndTimeHour", f.nEndHour);
        c->SetAttribute("EndTimeMinute", f.nEndMinute);
        c->SetAttribute("EndTimeSecond", f.nEndSecond);
    }

    const tagTEMPLATEENCODE& e = info.stuEncode;
    c = AddChannel(doc, root, "Encode");
    c->SetAttribute("id", info.stuDayNight.nId);
    c->SetAttribute("MStreamNType", e.nMainStreamType);
    c->SetAttribute("MStreamNFrameRate", e.nMainFrameRate);
    c->SetAttribute("MStreamNBitRateControl", e.nMainBitRateControl);
    c->SetAttribute("MStreamNImageQuality", e.nMainImageQuality);
    c->SetAttribute("MStreamNBitRate", e.nMainBitRate);
    SetText(c, "MStreamNCodeMode", e.szMainCodeMode);
    c->SetAttribute("MStreamNHeight", e.nMainHeight);
    c->SetAttribute("MStreamNWidth", e.nMainWidth);
    c->SetAttribute("MVideoStandard", e.nMainVideoStandard);
    c->SetAttribute("MAudioEnable", e.bMainAudioEnable);
    SetText(c, "MAudioEncode", e.szMainAudioEncode);
    c->SetAttribute("EStreamMEnable", e.bExtraStreamEnable);
    c->SetAttribute("EStreamNType", e.nExtraStreamType);
    c->SetAttribute("EStreamNFrameRate", e.nExtraFrameRate);
    c->SetAttribute("EStreamNBitRateControl", e.nExtraBitRateControl);
    c->SetAttribute("EStreamNImageQuality", e.nExtraImageQuality);
    c->SetAttribute("EStreamNBitRate", e.nExtraBitRate);
    SetText(c, "EStreamNCodeMode", e.szExtraCodeMode);
    c->SetAttribute("EStreamNHeight", e.nExtraHeight);
    c->SetAttribute("EStreamNWidth", e.nExtraWidth);
    c->SetAttribute("EVideoStandard", e.nExtraVideoStandard);
    c->SetAttribute("EAudioEnable", e.bExtraAudioEnable);
    SetText(c, "EAudioEncode", e.szExtraAudioEncode);

    // An empty element, written because IsValidTemplate requires a "PcSyn" group.
    root->InsertEndChild(doc.NewElement("PcSyn"));

    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    // CStrSize counts the terminating NUL, so one is taken off; the guard keeps an empty printer
    // from giving a negative length. The default printer is not compact, so the text is indented.
    return std::string(printer.CStr(), size_t(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0));
}

bool WriteTemplateFile(const std::string& path, const std::string& kind, const tagTEMPLATEINFO& info)
{
    const std::string text = TemplateFileText(kind, info);
    // A valid kind always yields at least the root and its groups, so an empty text can only mean
    // the kind was refused.
    if (text.empty()) {
        qWarning("template: not saved, \"%s\" is no template kind", kind.c_str());
        return false;
    }
    std::string error;
    // The error text from SFReplaceFile is logged along with the path.
    if (!SFReplaceFile(path, text.data(), text.size(), &error)) {
        qWarning("template: saving %s failed: %s", path.c_str(), error.c_str());
        return false;
    }
    return true;
}
