// Feeds arbitrary files to the template reader: loading with its bounds (size, attributes
// per element, UTF-8), the validity test, every group reader, the check of a group's
// values against the forms' ranges, and the merge of the "Encode" group into a device's
// answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <json/json.h>

#include "TemplateFormRanges.h"
#include "TemplateXmlReader.h"
#include "fuzz_memfile.h"

namespace {

volatile unsigned g_sink;

// A device's answer to "configManager.getConfig" of "Encode": three main and three extra
// stream entries, as the emulated cameras answer.
std::string DeviceAnswer()
{
    Json::Value answer;
    answer["result"] = true;
    Json::Value& table = answer["params"]["table"];
    for (const char* list : {"MainFormat", "ExtraFormat"})
        for (int i = 0; i < 3; ++i) {
            Json::Value& e = table[list][i];
            e["AudioEnable"] = false;
            e["Audio"]["Compression"] = "G.711A";
            e["Video"]["Compression"] = "H.264";
            e["Video"]["FPS"] = 25;
            e["Video"]["Width"] = 1920;
            e["Video"]["Height"] = 1080;
        }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, answer);
}

template <size_t N> unsigned Wide(const wchar_t (&text)[N])
{
    size_t n = 0;
    while (n < N && text[n])
        ++n;
    if (n == N)
        abort(); // the reader promises terminated texts
    return unsigned(n);
}

void CheckRanges(CTemplateXmlReader& reader, const tagTEMPLATEINFO& info)
{
    using namespace tplform;
    // What the check lets through is what a form control could hold.
    if (reader.GroupValuesAllowed(L"VideoColor")
        && (!kPicture.Holds(info.stuColor.nBrightness) || !kPicture.Holds(info.stuColor.nContrast)
            || !kPicture.Holds(info.stuColor.nHue) || !kPicture.Holds(info.stuColor.nSaturation)))
        abort();
    if (reader.GroupValuesAllowed(L"Encode")
        && (info.stuEncode.nMainFrameRate != 0 && !kFrameRate.Holds(info.stuEncode.nMainFrameRate)))
        abort();
    if (reader.GroupValuesAllowed(L"Encode") && !kBitRate.Holds(info.stuEncode.nExtraBitRate))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzMemFile file("template");
    static const std::string answer = DeviceAnswer();
    file.Set(data, size);
    CTemplateXmlReader reader(file.path);
    unsigned sum = unsigned(reader.IsValidTemplate());
    wchar_t root[16] = {};
    sum += unsigned(reader.GetRootName(root, 16)) + Wide(root);

    tagTEMPLATEINFO info = {};
    sum += unsigned(reader.ReadTemplate(&info));
    sum += Wide(info.szName) + Wide(info.szKind);
    for (const char(*text)[TEMPLATE_TEXT_SIZE] : {&info.stuEncode.szMainCodeMode, &info.stuEncode.szMainAudioEncode,
                                                  &info.stuEncode.szExtraCodeMode, &info.stuEncode.szExtraAudioEncode})
        sum += FuzzTouch(*text);
    CheckRanges(reader, info);
    for (const wchar_t* group : {L"VideoColor", L"BLCMode", L"DayNightMode", L"FileManageMode", L"Encode", L"PcSyn"})
        sum += unsigned(reader.GetGroupEnable(group)) + unsigned(reader.GroupValuesAllowed(group));

    for (int flag : {0, 1}) {
        char buffer[CTemplateXmlReader::ENCODE_JSON_SIZE] = {};
        std::memcpy(buffer, answer.data(), answer.size());
        if (reader.EncodeToJson(L"Encode", L"Channel", buffer, flag)) {
            if (strnlen(buffer, sizeof buffer) == sizeof buffer)
                abort();
            Json::Value merged;
            Json::CharReaderBuilder builder;
            std::string errors;
            std::unique_ptr<Json::CharReader> parse(builder.newCharReader());
            if (!parse->parse(buffer, buffer + std::strlen(buffer), &merged, &errors) || !merged.isObject())
                abort(); // a merge that succeeds leaves a JSON object
        } else if (std::memcmp(buffer, answer.data(), answer.size()) != 0) {
            abort(); // a failed merge leaves the buffer as it was
        }
    }
    int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    std::string domain;
    sum += unsigned(reader.ReadIFrameInterval(&a, &b) + reader.ReadTimeFormat(&c, &d) + reader.ReadNTP(&domain, &e)
                    + reader.ReadDST(&a, &b, &c, &d, &e, &f));
    g_sink = sum + unsigned(domain.size());
    return 0;
}
