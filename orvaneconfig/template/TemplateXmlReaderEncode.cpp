// The encode merge: a template's "Encode" values into a device's "Encode" table. The
// answer comes from a device and is checked whole before anything changes: the merge
// writes only into entries that exist, so a bad index or an error answer can never turn
// into a new, partial table that replaces the device's configuration.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "TemplateNumber.h"
#include "TemplateXmlReader.h"

namespace {

constexpr unsigned kJsonDepthLimit = 200;
const char kParams[] = "params";
const char kTable[] = "table";

// One value the template sets: entry (MainFormat or ExtraFormat at index), then an optional
// object member ("Video", "Audio" or none) holding the member.
struct Setting {
    const char* array;
    long long index;
    const char* object; // nullptr: the member sits in the entry itself
    const char* member;
    Json::Value value;
};

bool Number(const tinyxml2::XMLElement* e, const char* name, int* out)
{
    long long v = 0;
    if (!ParseTemplateNumber(e->Attribute(name), INT32_MIN, INT32_MAX, &v))
        return false;
    *out = int(v);
    return true;
}

// The video values of one stream; prefix "MStreamN" or "EStreamN".
void VideoSettings(const tinyxml2::XMLElement* e, const std::string& prefix, const char* array, long long index,
                   bool withCodeMode, std::vector<Setting>& out)
{
    if (withCodeMode)
        if (const char* mode = e->Attribute((prefix + "CodeMode").c_str())) {
            const std::string m = mode;
            const char* profile = m == "H.264" ? "Main" : m == "H.264B" ? "Baseline" : m == "H.264H" ? "High" : nullptr;
            out.push_back({array, index, "Video", "Compression", Json::Value(profile ? "H.264" : m)});
            if (profile)
                out.push_back({array, index, "Video", "Profile", Json::Value(profile)});
        }
    int v = 0;
    if (Number(e, (prefix + "FrameRate").c_str(), &v))
        out.push_back({array, index, "Video", "FPS", Json::Value(v)});
    if (Number(e, (prefix + "BitRateControl").c_str(), &v))
        out.push_back({array, index, "Video", "BitRateControl", Json::Value(v == 0 ? "CBR" : "VBR")});
    if (Number(e, (prefix + "ImageQuality").c_str(), &v))
        out.push_back({array, index, "Video", "Quality", Json::Value(v)});
    if (Number(e, (prefix + "BitRate").c_str(), &v))
        out.push_back({array, index, "Video", "BitRate", Json::Value(v)});
    if (Number(e, (prefix + "Height").c_str(), &v))
        out.push_back({array, index, "Video", "Height", Json::Value(v)});
    if (Number(e, (prefix + "Width").c_str(), &v))
        out.push_back({array, index, "Video", "Width", Json::Value(v)});
}

void AudioSettings(const tinyxml2::XMLElement* e, const char* enable, const char* encode, const char* array,
                   long long index, std::vector<Setting>& out)
{
    int v = 0;
    if (Number(e, enable, &v))
        out.push_back({array, index, nullptr, "AudioEnable", Json::Value(v != 0)});
    const char* compression = e->Attribute(encode);
    if (compression && *compression)
        out.push_back({array, index, "Audio", "Compression", Json::Value(compression)});
}

std::vector<Setting> SettingsOf(const tinyxml2::XMLElement* e, int flag)
{
    std::vector<Setting> out;
    int n = 0;
    const bool mainType = Number(e, "MStreamNType", &n);
    VideoSettings(e, "MStreamN", "MainFormat", n, mainType, out);
    AudioSettings(e, "MAudioEnable", "MAudioEncode", "MainFormat", n, out);

    int m = 0;
    if (!Number(e, "EStreamNType", &m))
        return out;
    int enable = 0;
    const bool hasEnable = Number(e, "EStreamMEnable", &enable);
    if (hasEnable)
        out.push_back({"ExtraFormat", m, nullptr, "VideoEnable", Json::Value(enable != 0)});
    // Without "EStreamMEnable" a nonzero flag leaves the device's extra video as it is.
    if (flag == 0 || (hasEnable && enable != 0))
        VideoSettings(e, "EStreamN", "ExtraFormat", m, true, out);
    AudioSettings(e, "EAudioEnable", "EAudioEncode", "ExtraFormat", m, out);
    return out;
}

bool ObjectOrAbsent(const Json::Value& v)
{
    return v.isNull() || v.isObject();
}

// Every setting lands in an existing entry through objects (or members still absent).
bool Mergeable(const Json::Value& table, const std::vector<Setting>& settings)
{
    for (const Setting& s : settings) {
        const Json::Value* list = table.find(s.array, s.array + std::strlen(s.array));
        if (!list || !list->isArray() || s.index < 0 || s.index >= static_cast<long long>(list->size()))
            return false;
        const Json::Value& entry = (*list)[Json::ArrayIndex(s.index)];
        if (!ObjectOrAbsent(entry))
            return false;
        if (s.object && entry.isObject() && !ObjectOrAbsent(entry.get(s.object, Json::Value())))
            return false;
    }
    return true;
}

} // namespace

int CTemplateXmlReader::EncodeToJson(const wchar_t* group, const wchar_t* child, char* buffer, int flag)
{
    const tinyxml2::XMLElement* e = Element(group, child);
    if (!e || !buffer)
        return 0;
    try {
        const size_t length = strnlen(buffer, ENCODE_JSON_SIZE);
        Json::CharReaderBuilder builder;
        builder["stackLimit"] = kJsonDepthLimit;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value answer;
        std::string errors;
        if (!reader->parse(buffer, buffer + length, &answer, &errors) || !answer.isObject())
            return 0;
        const Json::Value* params = answer.find(kParams, kParams + sizeof kParams - 1);
        if (!params || !params->isObject())
            return 0;
        const Json::Value* table = params->find(kTable, kTable + sizeof kTable - 1);
        if (!table || !table->isObject())
            return 0;

        const std::vector<Setting> settings = SettingsOf(e, flag);
        if (!Mergeable(*table, settings))
            return 0;
        Json::Value& t = answer["params"]["table"];
        for (const Setting& s : settings) {
            Json::Value& entry = t[s.array][Json::ArrayIndex(s.index)];
            Json::Value& holder = s.object ? entry[s.object] : entry;
            holder[s.member] = s.value;
        }

        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        writer["emitUTF8"] = true;
        const std::string text = Json::writeString(writer, answer);
        if (text.size() + 1 > size_t(ENCODE_JSON_SIZE))
            return 0;
        std::memset(buffer, 0, ENCODE_JSON_SIZE);
        std::memcpy(buffer, text.data(), text.size());
        return 1;
    } catch (const std::exception&) {
        return 0; // nothing of a hostile answer may end the device job
    }
}
