/*
 * Turns English keys into texts of the chosen language through tables read lazily from XML files.
 * Each table loads under its mutex when a lookup finds it unloaded, and after that it is only
 * read; an atomic flag publishes the filled map. Lookups copy their result into rotating
 * per-thread buffers, so callers get a plain pointer and own no memory.
 */
#include "LangText.h"

#include <algorithm>

#include <cwchar>
#include <sys/stat.h>

#include <tinyxml2.h>

#include "AppDirPath.h"
#include "backend/SFQtProcess.h"
#include "SFConfigText.h"

int g_nLangIndex = 1;

namespace {

constexpr int kBufferCount = 5;
constexpr size_t kBufferChars = 1024;

// Results stay with the calling thread: worker tasks translate too.
const wchar_t* StoreResult(const wchar_t* text, size_t length)
{
    thread_local wchar_t buffers[kBufferCount][kBufferChars];
    thread_local int next = 0;
    wchar_t* out = buffers[next];
    // Five buffers rotate per thread, so a thread's sixth call overwrites its first result.
    next = (next + 1) % kBufferCount;
    // Longer texts are cut to leave room for the terminator: a 2000-character text comes back as
    // its first 1023 characters.
    const size_t n = length < kBufferChars ? length : kBufferChars - 1;
    wmemcpy(out, text, n);
    out[n] = L'\0';
    return out;
}

} // namespace

std::string LangFilePath(const std::wstring& appDir, int langIndex)
{
    return AppDirLocal8Bit(appDir) + "/Lang/Lang_" + std::to_string(langIndex) + ".xml";
}

CLangTextTable::CLangTextTable(std::function<std::string()> filePath)
    : m_filePath(std::move(filePath))
{
}

CLangTextTable::FileStamp CLangTextTable::StampOf(const std::string& path)
{
    FileStamp stamp;
    struct stat st;
    // When stat fails, the stamp stays all false and zero, so a file that stays missing matches
    // the recorded failure and is not tried again.
    if (::stat(path.c_str(), &st) == 0) {
        stamp.exists = true;
        stamp.regular = S_ISREG(st.st_mode);
        stamp.size = st.st_size;
        stamp.mtimeSec = st.st_mtim.tv_sec;
        stamp.mtimeNsec = st.st_mtim.tv_nsec;
    }
    return stamp;
}

void CLangTextTable::TryLoad()
{
    std::lock_guard<std::mutex> lock(m_loadMutex);
    // Checked again under the lock, since another thread may have finished loading while this one
    // waited.
    if (m_loaded.load(std::memory_order_relaxed))
        return;
    // A broken file can be large: parse it again only once it has changed.
    const std::string path = m_filePath();
    const FileStamp stamp = StampOf(path);
    if (m_failedOnce && stamp == m_failed)
        return;
    tinyxml2::XMLDocument doc;
    // Opening anything but a plain file (a FIFO) could block every lookup.
    if ((stamp.exists && !stamp.regular) || doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) {
        m_failed = stamp;
        // The flag is needed because a default stamp equals the stamp of a missing file.
        m_failedOnce = true;
        return;
    }
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (root) {
        // Only direct children count; a later entry of the same name wins.
        for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
            const char* name = e->Attribute("name");
            const char* value = e->Attribute("value");
            if (!name || !value)
                continue;
            m_table[SFConfigUtf8ToWide(name)] = SFConfigUtf8ToWide(value);
        }
    }
    // Stored only after the map is full, pairing with the acquire loads in Lookup, so a reader
    // that sees true sees every entry.
    m_loaded.store(true, std::memory_order_release);
}

const wchar_t* CLangTextTable::Lookup(const wchar_t* key)
{
    if (!key)
        key = L"";
    if (!m_loaded.load(std::memory_order_acquire))
        TryLoad();
    if (m_loaded.load(std::memory_order_acquire)) {
        const auto it = m_table.find(key);
        if (it != m_table.end())
            return StoreResult(it->second.data(), it->second.size());
    }
    return StoreResult(key, wcslen(key));
}

const wchar_t* GetLangText(const wchar_t* key)
{
    // The path is built at each load attempt, so g_nLangIndex counts until the table first loads
    // and is ignored after that.
    static CLangTextTable table([] { return LangFilePath(SFGetAppPath(), g_nLangIndex); });
    return table.Lookup(key);
}

const wchar_t* GetCountLangText(int count, const wchar_t* one, const wchar_t* many)
{
    return GetLangText(count == 1 ? one : many);
}

std::wstring GetDescriptionSummaryText(int devices, int described)
{
    return GetLangText(L"All of ") + std::to_wstring(devices) + GetCountLangText(devices, L" device, ", L" devices, ")
        + std::to_wstring(described)
        + GetCountLangText(described, L" device get description succeed.", L" devices get description succeed.");
}

std::vector<std::wstring> GetLangTextsOfAllLanguages(const wchar_t* key)
{
    static CLangTextTable english([] { return LangFilePath(SFGetAppPath(), 0); });
    static CLangTextTable german([] { return LangFilePath(SFGetAppPath(), 1); });
    std::vector<std::wstring> texts{key ? key : L""};
    for (CLangTextTable* table : {&english, &german}) {
        // Copied at once, since the next lookups reuse the thread's buffers.
        std::wstring text = table->Lookup(key);
        // An untranslated key comes back as itself and is dropped here, so a key known only to the
        // German table gives {key, German text}.
        if (std::find(texts.begin(), texts.end(), text) == texts.end())
            texts.push_back(text);
    }
    return texts;
}
