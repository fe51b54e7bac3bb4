// The program's settings: one registry of typed variables, persisted in
// "Config/config.xml" (root "Setting", section "UIConfig", one element per key).
#pragma once

#include <list>
#include <string>

#include <tinyxml2.h>

// Reader of the settings document; every getter returns the default when the value
// is not there.
class IConfigPersistent {
public:
    virtual double GetDouble(const std::wstring& section, const std::wstring& key, double def) = 0;
    virtual int GetLong(const std::wstring& section, const std::wstring& key, int def) = 0;
    virtual bool GetBool(const std::wstring& section, const std::wstring& key, bool def) = 0;
    virtual int GetInt(const std::wstring& section, const std::wstring& key, int def) = 0;
    virtual std::wstring GetString(const std::wstring& section, const std::wstring& key, const std::wstring& def) = 0;
    // Replaces the document by the parsed text.
    virtual void Parse(const char* text) = 0;
    virtual ~IConfigPersistent() = default;
};

// Reads "Config/config.xml" relative to the working folder once, when constructed; an
// unreadable file (bad encoding, NUL byte, not well-formed, too deep) gives every default.
class CConfigXMLPersistImp : public IConfigPersistent {
public:
    explicit CConfigXMLPersistImp(const std::string& unused = std::string());

    double GetDouble(const std::wstring& section, const std::wstring& key, double def) override;
    int GetLong(const std::wstring& section, const std::wstring& key, int def) override;
    bool GetBool(const std::wstring& section, const std::wstring& key, bool def) override;
    int GetInt(const std::wstring& section, const std::wstring& key, int def) override;
    std::wstring GetString(const std::wstring& section, const std::wstring& key, const std::wstring& def) override;
    void Parse(const char* text) override;
    // True when a file was there but could not be read (its values are not the ones in
    // use; the next save keeps it as "config.xml.bad").
    bool WasUnreadable() const { return m_unreadable; }

private:
    // The key element under the root element, or null.
    const tinyxml2::XMLElement* FindItem(const std::wstring& section, const std::wstring& key) const;
    // Its "value" text, or null when the element or attribute is missing.
    const char* FindValue(const std::wstring& section, const std::wstring& key) const;

    tinyxml2::XMLDocument m_doc;
    std::string m_path;
    bool m_unreadable = false;
};

// One registered key; exactly one variable pointer is set.
class CConfigItem {
public:
    CConfigItem(const wchar_t* section, const std::wstring& key);

    void Load(IConfigPersistent* persist);
    void Save(tinyxml2::XMLElement* parent) const;

    const wchar_t* section = nullptr;
    std::wstring key;
    bool* pBool = nullptr;
    int* pInt = nullptr;
    double* pDouble = nullptr;
    std::wstring* pString = nullptr;
    bool boolDefault = false;
    int intDefault = 0;
    double doubleDefault = 0.0;
    std::wstring stringDefault;
    int scale = 0;
    int minimum = 0;
    int maximum = 0;
};

class CConfigRegistry {
public:
    CConfigRegistry();
    ~CConfigRegistry();
    CConfigRegistry(const CConfigRegistry&) = delete;
    CConfigRegistry& operator=(const CConfigRegistry&) = delete;

    // The program's one registry.
    static CConfigRegistry& Instance();

    void RegisterInt(const wchar_t* section, const std::wstring& key, int* var, int def, int scale, int minimum, int maximum);
    void RegisterString(const wchar_t* section, const std::wstring& key, std::wstring* var, const std::wstring& def);
    void RegisterBool(const wchar_t* section, const std::wstring& key, bool* var, bool def);
    // Registers every key of the settings file, in file order (again from scratch when repeated).
    void RegisterItems();

    // Takes ownership; used by every later Load.
    void SetPersistent(IConfigPersistent* persist);
    void Load();
    void Save();
    // Writes "<appdir>/Config/config.xml", or a new "Config/config.xml" in the working
    // folder when that file does not load. The file is replaced whole or not at all
    // (SFReplaceFile); an unreadable file about to be replaced is first kept as
    // "config.xml.bad", replacing an older one. False, with a log line, when nothing was written.
    bool SaveToFile();
    bool SaveToFileIn(const std::wstring& appDir);

    const std::list<CConfigItem*>& Items() const { return m_items; }

    std::wstring User;
    std::wstring LoginIp;
    int Port = 0;
    bool SearchBoadcast = false;
    bool SearchByIp = false;
    std::wstring SearchIpS;
    std::wstring SearchIpE;
    int IpTypeFilter = 0;
    int DevTypeFilter = 0;
    int SDKMethod = 0;
    int Language = 0;
    int nUpdateTimeout_Minute = 0;
    int nUpdateWaittime_Sec = 0;
    int BroadcastPort = 0;
    bool PasswordResetXmlFlag = false;
    std::wstring DownloadPath;
    std::wstring CloudURL;
    bool CloudEnable = false;
    bool NoticePassword = false;
    bool NoticeCloud = false;
    bool NoticeXMLReset = false;
    // P2P server host ("host" or "host:port") while "Language" is 0, and for any other language.
    std::wstring P2PServer0;
    std::wstring P2PServer1;
    // Section "CloudService": the cloud update service operator's two templates of the
    // check credentials, each with one place "%s" for a text (filled as text, never as a
    // format).
    std::wstring CloudCheckTemplate1;
    std::wstring CloudCheckTemplate2;

    // In memory only: never registered, never in the file.
    std::wstring LoginPassword;
    std::wstring SearchLocalIp;

private:
    void AppendItems(tinyxml2::XMLElement* root) const;
    void ClearItems();

    IConfigPersistent* m_persist = nullptr;
    std::list<CConfigItem*> m_items;
};
