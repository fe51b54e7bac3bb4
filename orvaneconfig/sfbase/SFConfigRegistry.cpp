/*
 * Loads and saves the program's settings in an XML file through tinyxml2. A CConfigXMLPersistImp
 * parses the file once, when it is constructed, and answers typed lookups that fall back to
 * defaults. CConfigRegistry::Load re-registers every key as a CConfigItem bound to one member
 * variable, then has each item pull its value through the IConfigPersistent getters. Saving merges
 * the registry's sections into the file under the application folder, keeps other elements, and
 * replaces the file through SFReplaceFile, first keeping an unreadable old file as ".bad". Load
 * must run before Save, since an empty item list makes SaveToFileIn write nothing.
 */
#include "SFConfigRegistry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QtGlobal>

#include "SFConfigText.h"
#include "SFFileReplace.h"
#include "SFStreamConvert.h"

namespace {

// Section of every key except the two cloud templates; since these keys are registered first,
// AppendItems writes this section element first.
const wchar_t kSection[] = L"UIConfig";
// Used as is, relative to the working folder, by the reader's constructor and by the
// fresh-document branch of SaveToFileIn.
const char kRelativePath[] = "Config/config.xml";

// The six words the settings file has always accepted, in any case.
bool ParseBool(const char* text)
{
    if (!text)
        return false;
    // Compared without regard to case: "TRUE", "Yes" and "1" give true, while "0", "no", "on" and
    // an empty text give false.
    for (const char* word : {"true", "yes", "1"}) {
        if (strcasecmp(text, word) == 0)
            return true;
    }
    return false;
}

// A leading decimal number; false when there is none or it does not fit.
bool ParseInt(const char* text, int* out)
{
    if (!text)
        return false;
    char* end = nullptr;
    // Cleared because strtol sets errno only on overflow; a stale ERANGE left by an earlier call
    // would otherwise refuse a good number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // strtol stops at the first non-digit, so "42px" gives 42, while "px" leaves end at text and
    // fails; where long is 64 bits, "3000000000" raises no ERANGE but exceeds INT32_MAX and is
    // refused.
    if (end == text || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return false;
    *out = static_cast<int>(value);
    return true;
}

// Far beyond any settings file the program and its tools write.
constexpr off_t kMaxSettingsBytes = 16 * 1024 * 1024;

// NotAFile: a directory, FIFO or device in the file's place; never read nor replaced.
enum class SettingsFileState { Missing, Empty, Loaded, Unreadable, NotAFile };

// Reads and parses a settings file. Unreadable covers everything that holds data the
// reader cannot take: I/O errors, a NUL byte (the parser would silently stop there),
// other encodings, XML errors and nesting beyond the parser's depth; *why says which.
SettingsFileState ReadSettingsFile(const std::string& path, tinyxml2::XMLDocument& doc, std::string* why)
{
    // Cleared first so that every return other than Loaded leaves an empty document, which
    // FindItem treats as holding no values.
    doc.Clear();
    // Non-blocking: a FIFO in the file's place must not hang the program.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // ENOTDIR means a folder in the path is a file, which counts as no settings file rather
        // than a broken one.
        if (errno == ENOENT || errno == ENOTDIR)
            return SettingsFileState::Missing;
        *why = std::strerror(errno);
        return SettingsFileState::Unreadable;
    }
    std::string bytes;
    struct stat st;
    // fstat on the open descriptor checks the very file that will be read, not whatever the path
    // names a moment later.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *why = "not a regular file";
        return SettingsFileState::NotAFile;
    }
    // The fstat size refuses a large file before any read; the loop checks again because the file
    // can grow while it is read.
    bool readOk = st.st_size <= kMaxSettingsBytes;
    if (!readOk) {
        *why = "larger than 16 MB";
    } else {
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof(chunk));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                *why = std::strerror(errno);
                readOk = false;
            }
            // n == 0 is the end of the file; a negative n has already cleared readOk.
            if (n <= 0)
                break;
            bytes.append(chunk, static_cast<size_t>(n));
            if (bytes.size() > static_cast<size_t>(kMaxSettingsBytes)) {
                *why = "larger than 16 MB";
                readOk = false;
                break;
            }
        }
    }
    ::close(fd);
    if (!readOk)
        return SettingsFileState::Unreadable;
    if (std::memchr(bytes.data(), '\0', bytes.size())) {
        *why = "it holds a NUL byte";
        return SettingsFileState::Unreadable;
    }
    // Passing the size makes the parser take exactly the bytes read.
    const tinyxml2::XMLError result = doc.Parse(bytes.data(), bytes.size());
    // A file that is empty or holds only whitespace counts as Empty, not Unreadable, so it is
    // replaced later without being kept as ".bad".
    if (result == tinyxml2::XML_ERROR_EMPTY_DOCUMENT) {
        doc.Clear();
        return SettingsFileState::Empty;
    }
    if (result != tinyxml2::XML_SUCCESS) {
        *why = doc.ErrorStr() ? doc.ErrorStr() : "not well-formed";
        doc.Clear();
        return SettingsFileState::Unreadable;
    }
    return SettingsFileState::Loaded;
}

// Folder of the running program (as the back end reports it), empty without an application.
std::wstring ApplicationDir()
{
    // applicationDirPath needs an application instance, so its presence is checked first.
    if (!QCoreApplication::instance())
        return std::wstring();
    return QCoreApplication::applicationDirPath().toStdWString();
}

} // namespace

// ---------------------------------------------------------------------------

CConfigXMLPersistImp::CConfigXMLPersistImp(const std::string&)
    : m_path(kRelativePath)
{
    // The argument is ignored: the path is always kRelativePath, taken against the working folder
    // at construction time.
    std::string why;
    const SettingsFileState state = ReadSettingsFile(m_path, m_doc, &why);
    // Only Unreadable sets the flag; NotAFile is logged but leaves WasUnreadable false, which
    // matches WriteSettings keeping only an Unreadable file.
    m_unreadable = state == SettingsFileState::Unreadable;
    if (state == SettingsFileState::Unreadable || state == SettingsFileState::NotAFile)
        qWarning("Settings file %s is unreadable (%s); every setting takes its default", m_path.c_str(), why.c_str());
}

const tinyxml2::XMLElement* CConfigXMLPersistImp::FindItem(const std::wstring& section, const std::wstring& key) const
{
    // The root element, not the first node: a declaration or comment may come first.
    const tinyxml2::XMLElement* root = m_doc.RootElement();
    if (!root)
        return nullptr;
    // Section and key names are converted to GBK before the lookup; FirstChildElement gives the
    // first match only, so a repeated section or key later in the file is never read.
    const tinyxml2::XMLElement* sec = root->FirstChildElement(SFConfigWideToNarrow(section, SF_SOFT_BASE::SF_CP_GBK).c_str());
    if (!sec)
        return nullptr;
    return sec->FirstChildElement(SFConfigWideToNarrow(key, SF_SOFT_BASE::SF_CP_GBK).c_str());
}

const char* CConfigXMLPersistImp::FindValue(const std::wstring& section, const std::wstring& key) const
{
    const tinyxml2::XMLElement* item = FindItem(section, key);
    return item ? item->Attribute("value") : nullptr;
}

double CConfigXMLPersistImp::GetDouble(const std::wstring& section, const std::wstring& key, double def)
{
    const char* text = FindValue(section, key);
    if (!text)
        return def;
    char* end = nullptr;
    // Takes a leading number: "2.5s" gives 2.5, while "abc" leaves end at text and the default
    // comes back.
    const double value = std::strtod(text, &end);
    return end == text ? def : value;
}

int CConfigXMLPersistImp::GetLong(const std::wstring& section, const std::wstring& key, int def)
{
    // Same 32-bit parsing as GetInt, so a value outside the int range gives def.
    return GetInt(section, key, def);
}

bool CConfigXMLPersistImp::GetBool(const std::wstring& section, const std::wstring& key, bool def)
{
    // Uses FindItem rather than FindValue, so an element present without a value differs from a
    // missing one.
    const tinyxml2::XMLElement* item = FindItem(section, key);
    if (!item)
        return def;
    // An element without a readable value reads as false, not as the default.
    return ParseBool(item->Attribute("value"));
}

int CConfigXMLPersistImp::GetInt(const std::wstring& section, const std::wstring& key, int def)
{
    int value = 0;
    // def comes back for a missing, non-numeric or out-of-range text.
    return ParseInt(FindValue(section, key), &value) ? value : def;
}

std::wstring CConfigXMLPersistImp::GetString(const std::wstring& section, const std::wstring& key, const std::wstring& def)
{
    const char* text = FindValue(section, key);
    // The value is read as UTF-8, the encoding Save uses for string values.
    return text ? SFConfigUtf8ToWide(text) : def;
}

void CConfigXMLPersistImp::Parse(const char* text)
{
    m_doc.Clear();
    // A null text is parsed as empty, which leaves no root element, so every getter then returns
    // its default.
    m_doc.Parse(text ? text : "");
}

// ---------------------------------------------------------------------------

CConfigItem::CConfigItem(const wchar_t* sec, const std::wstring& k)
    : section(sec), key(k)
{
}

void CConfigItem::Load(IConfigPersistent* persist)
{
    if (!persist)
        return;
    const std::wstring sec = section ? section : L"";
    // Exactly one branch runs, tried in the order bool, int, double, string; bools therefore never
    // reach the clamping even though RegisterBool sets a range.
    if (pBool) {
        *pBool = persist->GetBool(sec, key, boolDefault);
    } else if (pInt) {
        int value = persist->GetInt(sec, key, intDefault);
        // Clamps only when scale is non-zero and the range is not empty: scale 10, minimum 1,
        // maximum 5 turns a stored 70 into 50 and 3 into 10. Every int registered here passes
        // scale 0, so it is taken as stored.
        if (scale != 0 && minimum < maximum) {
            const int low = minimum * scale;
            const int high = maximum * scale;
            value = value < low ? low : (value > high ? high : value);
        }
        *pInt = value;
    } else if (pDouble) {
        *pDouble = persist->GetDouble(sec, key, doubleDefault);
    } else if (pString) {
        *pString = persist->GetString(sec, key, stringDefault);
        // A stored empty string cannot override a non-empty default: value="" for User still gives
        // "admin".
        if (pString->empty() && !stringDefault.empty())
            *pString = stringDefault;
    }
}

void CConfigItem::Save(tinyxml2::XMLElement* parent) const
{
    if (!parent)
        return;
    // The element is named by the key in GBK; Load reads back only "value", and the other
    // attributes are written beside it.
    tinyxml2::XMLElement* e = parent->GetDocument()->NewElement(SFConfigWideToNarrow(key, SF_SOFT_BASE::SF_CP_GBK).c_str());
    if (pBool) {
        // Written as 1 or 0, which ParseBool reads back as true or false.
        e->SetAttribute("value", *pBool ? 1 : 0);
        e->SetAttribute("Default", boolDefault ? 1 : 0);
        e->SetAttribute("Min", 0);
        e->SetAttribute("Max", 1);
    } else if (pInt) {
        e->SetAttribute("value", *pInt);
        e->SetAttribute("Default", intDefault);
        e->SetAttribute("Min", minimum);
        e->SetAttribute("Max", maximum);
        e->SetAttribute("Scale", scale);
    } else if (pDouble) {
        e->SetAttribute("value", *pDouble);
        e->SetAttribute("Default", doubleDefault);
    } else if (pString) {
        e->SetAttribute("value", SFConfigWideToNarrow(*pString, SF_SOFT_BASE::SF_CP_UTF8).c_str());
        e->SetAttribute("Default", SFConfigWideToNarrow(stringDefault, SF_SOFT_BASE::SF_CP_GBK).c_str());
    }
    // Appended at the end, so the items keep their registration order within the section.
    parent->InsertEndChild(e);
}

// ---------------------------------------------------------------------------

CConfigRegistry::CConfigRegistry()
    : m_persist(new CConfigXMLPersistImp(std::string()))
{
}

CConfigRegistry::~CConfigRegistry()
{
    // Items and the reader are owned by the registry, whether the reader was the built-in one or
    // one passed to SetPersistent.
    ClearItems();
    delete m_persist;
}

CConfigRegistry& CConfigRegistry::Instance()
{
    // A function-local static, built on the first call (its constructor reads the settings file
    // then); since C++11 this initialisation is thread-safe.
    static CConfigRegistry registry;
    return registry;
}

void CConfigRegistry::ClearItems()
{
    for (CConfigItem* item : m_items)
        delete item;
    m_items.clear();
}

void CConfigRegistry::RegisterInt(const wchar_t* section, const std::wstring& key, int* var, int def, int scale, int minimum, int maximum)
{
    // Each item is heap-allocated and owned by m_items until ClearItems.
    auto* item = new CConfigItem(section, key);
    item->pInt = var;
    item->intDefault = def;
    item->scale = scale;
    item->minimum = minimum;
    item->maximum = maximum;
    m_items.push_back(item);
}

void CConfigRegistry::RegisterString(const wchar_t* section, const std::wstring& key, std::wstring* var, const std::wstring& def)
{
    auto* item = new CConfigItem(section, key);
    item->pString = var;
    item->stringDefault = def;
    m_items.push_back(item);
}

void CConfigRegistry::RegisterBool(const wchar_t* section, const std::wstring& key, bool* var, bool def)
{
    auto* item = new CConfigItem(section, key);
    item->pBool = var;
    item->boolDefault = def;
    item->scale = 1;
    item->minimum = 0;
    item->maximum = 1;
    m_items.push_back(item);
}

void CConfigRegistry::RegisterItems()
{
    // A second Load must not register every key twice.
    ClearItems();
    // Registration order is file order: AppendItems starts a new section element whenever the
    // section changes, so the UIConfig keys must stay together to share one element.
    RegisterString(kSection, L"User", &User, L"admin");
    RegisterString(kSection, L"LoginIp", &LoginIp, L"");
    RegisterInt(kSection, L"Port", &Port, 37777, 0, 0, 0);
    RegisterBool(kSection, L"SearchBoadcast", &SearchBoadcast, true);
    RegisterBool(kSection, L"SearchByIp", &SearchByIp, false);
    RegisterString(kSection, L"SearchIpS", &SearchIpS, L"");
    RegisterString(kSection, L"SearchIpE", &SearchIpE, L"");
    RegisterInt(kSection, L"IpTypeFilter", &IpTypeFilter, 0, 0, 0, 0);
    RegisterInt(kSection, L"DevTypeFilter", &DevTypeFilter, 0, 0, 0, 0);
    RegisterInt(kSection, L"SDKMethod", &SDKMethod, 0, 0, 0, 0);
    RegisterInt(kSection, L"Language", &Language, 0, 0, 0, 0);
    RegisterInt(kSection, L"nUpdateTimeout_Minute", &nUpdateTimeout_Minute, 20, 0, 0, 0);
    RegisterInt(kSection, L"nUpdateWaittime_Sec", &nUpdateWaittime_Sec, 30, 0, 0, 0);
    RegisterInt(kSection, L"BroadcastPort", &BroadcastPort, 5050, 0, 0, 0);
    RegisterBool(kSection, L"PasswordResetXmlFlag", &PasswordResetXmlFlag, false);
    RegisterString(kSection, L"DownloadPath", &DownloadPath, L"");
    RegisterString(kSection, L"CloudURL", &CloudURL, L"");
    RegisterBool(kSection, L"CloudEnable", &CloudEnable, false);
    RegisterBool(kSection, L"NoticePassword", &NoticePassword, true);
    RegisterBool(kSection, L"NoticeCloud", &NoticeCloud, true);
    RegisterBool(kSection, L"NoticeXMLReset", &NoticeXMLReset, true);
    // Reserved names: a fresh installation contacts no P2P server until one is set.
    RegisterString(kSection, L"P2PServer0", &P2PServer0, L"p2p-nubeo.invalid");
    RegisterString(kSection, L"P2PServer1", &P2PServer1, L"p2p-vantor.invalid");
    // The cloud check's credential templates; the defaults are those of our service stand-in.
    RegisterString(L"CloudService", L"CheckTemplate1", &CloudCheckTemplate1, L"ORVCLOUD\\%s");
    RegisterString(L"CloudService", L"CheckTemplate2", &CloudCheckTemplate2, L"orvcloud-check:%s:2026");
}

void CConfigRegistry::SetPersistent(IConfigPersistent* persist)
{
    // Without this guard, passing the current reader would delete it and then keep the freed
    // pointer.
    if (persist == m_persist)
        return;
    delete m_persist;
    m_persist = persist;
}

void CConfigRegistry::Load()
{
    // Values come from the document the reader parsed at construction; Load does not read the file
    // from disk again.
    RegisterItems();
    for (CConfigItem* item : m_items)
        item->Load(m_persist);
}

void CConfigRegistry::Save()
{
    // The result is dropped, so failures show only in the log lines.
    SaveToFile();
}

bool CConfigRegistry::SaveToFile()
{
    // Saves under the application folder, which may differ from the working folder the reader
    // used.
    return SaveToFileIn(ApplicationDir());
}

void CConfigRegistry::AppendItems(tinyxml2::XMLElement* root) const
{
    tinyxml2::XMLElement* sectionElement = nullptr;
    const wchar_t* previous = nullptr;
    for (const CConfigItem* item : m_items) {
        const wchar_t* sec = item->section ? item->section : L"";
        // Sections are compared by content, not by pointer: items in sections A, A, B, A give
        // three elements A, B, A.
        if (!sectionElement || !previous || std::wstring(previous) != sec) {
            sectionElement = root->GetDocument()->NewElement(SFConfigWideToNarrow(sec, SF_SOFT_BASE::SF_CP_GBK).c_str());
            root->InsertEndChild(sectionElement);
            previous = sec;
        }
        item->Save(sectionElement);
    }
}

namespace {
// Copies a file's bytes to a new file, forced to disk; false (and nothing left) on failure.
bool CopyFileBytes(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return false;
    // O_EXCL refuses to overwrite an existing file at this name, and mode 0600 gives the copy to
    // the owner only.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        // errno is saved across close so the caller still sees why the open failed.
        const int error = errno;
        ::close(in);
        errno = error;
        return false;
    }
    bool ok = true;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(in, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Only a read returning 0 ends cleanly; a negative result is a read error.
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, chunk + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            // A write of zero bytes counts as failure, so the loop cannot spin without progress.
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
        if (!ok)
            break;
    }
    // Captured before fsync and close can overwrite it, so the copy's own error is the one
    // reported.
    const int error = errno;
    // The calls come first in each expression, so fsync and close run even after a failed copy.
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok) {
        ::unlink(to.c_str());
        // EIO stands in when no errno was left behind, such as after a write that returned 0.
        errno = error ? error : EIO;
    }
    return ok;
}

// An unreadable file about to be replaced is kept under a second name first, so the
// user's values and the tools' entries in it can still be recovered; it replaces an
// older kept file. False when it could not be kept (then nothing is saved over it).
bool KeepUnreadable(const std::string& target, const std::string& why)
{
    const std::string bad = target + ".bad";
    const std::string staged = bad + ".new";
    ::unlink(staged.c_str());
    // A second link to the same bytes costs nothing, even for a huge file; where links
    // are not supported the bytes are copied.
    bool staged_ok = ::link(target.c_str(), staged.c_str()) == 0;
    // After a failed link, EEXIST, ENOENT and EACCES go straight to the warning, since copying
    // would meet the same obstacle; any other error (a file system without hard links, for
    // instance) falls back to copying.
    if (!staged_ok && errno != EEXIST && errno != ENOENT && errno != EACCES)
        staged_ok = CopyFileBytes(target, staged);
    // rename replaces an older ".bad" in one step, so the previous kept file is lost only once the
    // new one is in place.
    if (!staged_ok || ::rename(staged.c_str(), bad.c_str()) != 0) {
        const int error = errno;
        ::unlink(staged.c_str());
        qWarning("Settings file %s is unreadable (%s) and cannot be kept as %s (%s); settings not saved",
                 target.c_str(), why.c_str(), bad.c_str(), std::strerror(error));
        return false;
    }
    qWarning("Settings file %s is unreadable (%s); kept as %s before it is replaced", target.c_str(), why.c_str(),
             bad.c_str());
    return true;
}

// Replaces the file (the target of a link) whole; on any failure the old file stays.
bool WriteSettings(const tinyxml2::XMLDocument& doc, const std::string& path)
{
    // Resolved first so that the kept copy and the replacement are made for the real file.
    const std::string target = SFResolveLinks(path);
    tinyxml2::XMLDocument current;
    std::string why;
    // Missing, Empty, Loaded and NotAFile states go straight on to the replacement without a kept
    // copy.
    if (ReadSettingsFile(target, current, &why) == SettingsFileState::Unreadable && !KeepUnreadable(target, why))
        return false;
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    std::string error;
    // CStrSize counts the terminating NUL, so one is subtracted to write only the text.
    if (!SFReplaceFile(target, printer.CStr(), static_cast<size_t>(printer.CStrSize() - 1), &error)) {
        qWarning("Settings not saved: %s", error.c_str());
        return false;
    }
    return true;
}
} // namespace

bool CConfigRegistry::SaveToFileIn(const std::wstring& appDir)
{
    // Before Load nothing is registered; writing then would wipe the stored settings.
    if (m_items.empty())
        return false;
    // Built in UTF-8 for the POSIX calls that open and replace the file.
    std::string path = SFConfigWideToNarrow(appDir + L"/Config/config.xml", SF_SOFT_BASE::SF_CP_UTF8);
    if (path.size() > 519)
        path.resize(519);

    tinyxml2::XMLDocument doc;
    std::string why;
    // Any state other than Loaded, Empty included, starts a new document with root "Setting",
    // written to kRelativePath.
    if (ReadSettingsFile(path, doc, &why) != SettingsFileState::Loaded) {
        tinyxml2::XMLDocument fresh;
        tinyxml2::XMLElement* root = fresh.NewElement("Setting");
        fresh.InsertEndChild(root);
        AppendItems(root);
        return WriteSettings(fresh, kRelativePath);
    }
    tinyxml2::XMLElement* root = doc.RootElement();
    // A document that parsed but holds only a declaration or comments has no root element, so one
    // is added.
    if (!root) {
        root = doc.NewElement("Setting");
        doc.InsertEndChild(root);
    }
    // Every section of ours is written anew; other elements stay.
    std::wstring done;
    for (const CConfigItem* item : m_items) {
        const std::wstring sec = item->section ? item->section : L"";
        // done holds each handled section in angle brackets, as "<UIConfig><CloudService>", so a
        // name never matches inside a longer one.
        if (done.find(L"<" + sec + L">") != std::wstring::npos)
            continue;
        done += L"<" + sec + L">";
        // Removes only the first element with that name; AppendItems then adds the current values
        // at the end of the root.
        if (tinyxml2::XMLElement* old = root->FirstChildElement(SFConfigWideToNarrow(sec, SF_SOFT_BASE::SF_CP_GBK).c_str()))
            root->DeleteChild(old);
    }
    AppendItems(root);
    // Goes to the path under appDir, keeping the loaded file's other sections and elements.
    return WriteSettings(doc, path);
}
