// Translation of the program's English texts from "<appdir>/Lang/Lang_<index>.xml".
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <atomic>
#include <string>
#include <vector>

// Language of the text lookup: 0 English, 1 German. Start-up copies the "Language"
// setting here before the first lookup; it holds 1 until then.
extern int g_nLangIndex;

// Translation of key, or key itself when none is known. The result lives in one of
// five buffers of the calling thread and stays valid for that thread's next four calls.
const wchar_t* GetLangText(const wchar_t* key);

// The translation of one when count is 1, of many otherwise: the noun beside a count
// ("1 device", "2 devices"), whose singular most languages keep for one alone.
const wchar_t* GetCountLangText(int count, const wchar_t* one, const wchar_t* many);

// The summary after devices were asked for their descriptions (for a password reset
// request): how many were asked and how many answered, each count with its noun.
std::wstring GetDescriptionSummaryText(int devices, int described);

// The key and its translation in every language the program has, for reading a file
// that another language wrote (each text once).
std::vector<std::wstring> GetLangTextsOfAllLanguages(const wchar_t* key);

// "<appdir>/Lang/Lang_<index>.xml" as a local 8-bit file name (at most 255 bytes of folder).
std::string LangFilePath(const std::wstring& appDir, int langIndex);

// One language table and its file. The file is tried on every lookup until it loads
// once; after that the table never changes, so lookups need no lock. A file that failed
// is not parsed again while its size and modification time stay the same.
class CLangTextTable {
public:
    explicit CLangTextTable(std::function<std::string()> filePath);

    const wchar_t* Lookup(const wchar_t* key);
    bool IsLoaded() const { return m_loaded.load(std::memory_order_acquire); }

private:
    void TryLoad();

    std::function<std::string()> m_filePath;
    std::map<std::wstring, std::wstring, std::less<>> m_table; // looks keys up without copying them
    std::atomic<bool> m_loaded{false};
    std::mutex m_loadMutex;

    // The file as it was when it last failed to load (guarded by m_loadMutex).
    struct FileStamp {
        bool exists = false;
        bool regular = false;
        long long size = 0;
        long long mtimeSec = 0;
        long mtimeNsec = 0;
        bool operator==(const FileStamp& o) const
        {
            return exists == o.exists && regular == o.regular && size == o.size && mtimeSec == o.mtimeSec &&
                   mtimeNsec == o.mtimeNsec;
        }
    };
    static FileStamp StampOf(const std::string& path);
    bool m_failedOnce = false;
    FileStamp m_failed;
};
