/*
 * Reads and writes tool records: package descriptions in AppInfo.xml and the installed-tool list
 * of the settings file. Both are parsed with tinyxml2 and turned into AppInf records through
 * FromElement. Every record returned has passed IsSafeTool, and a description's version must also
 * pass ParseVersion. Saving loads the settings file again, swaps its tool list and writes the
 * printed document back through SFReplaceFile.
 */
#include "ToolPackage.h"

#include <QFile>
#include <QList>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>

#include <tinyxml2.h>

#include "SFFileReplace.h"

namespace {

// Attribute names of the images 0 to 3.
const char* const kImageAttrs[4] = {"UINormal", "UIHover", "UIDown", "UIDisable"};

// A missing attribute reads as an empty string. IsSafeFileName refuses that for a name, but
// IsSafeTool allows it for an image.
std::wstring Attr(const tinyxml2::XMLElement* e, const char* name)
{
    const char* v = e->Attribute(name);
    return QString::fromUtf8(v ? v : "").toStdWString();
}

// Image indexes follow kImageAttrs, so images[1] is always UIHover, the same attribute
// SaveInstalledTools writes for it.
AppInf FromElement(const tinyxml2::XMLElement* e)
{
    AppInf app;
    app.Name = Attr(e, "Name");
    app.Version = Attr(e, "Version");
    for (int i = 0; i < 4; ++i)
        app.images[i] = Attr(e, kImageAttrs[i]);
    return app;
}

std::string Utf8(const std::wstring& s)
{
    return QString::fromStdWString(s).toUtf8().toStdString();
}

} // namespace

bool ParseVersion(const QString& text, uint64_t& value)
{
    if (text.count('.') != 3 || text.isEmpty() || (text[0] != 'T' && text[0] != 'R'))
        return false;
    QString digits = text;
    digits[0] = text[0] == 'T' ? '0' : '1';
    digits.remove('.');
    for (QChar c : digits)
        if (c < '0' || c > '9')
            return false;
    // Only digits reach this conversion, which fails when the value does not fit in 64 bits, for
    // example twenty nines.
    bool ok = false;
    const qulonglong v = digits.toULongLong(&ok);
    if (!ok)
        return false;
    value = v;
    return true;
}

bool IsSafeFileName(const std::wstring& name)
{
    const QString q = QString::fromStdWString(name);
    // Length counts UTF-8 bytes, not characters: 100 three-byte characters make 300 bytes and are
    // refused. Any ".." inside is refused too, so "a..b" fails.
    if (q.isEmpty() || q.toUtf8().size() > 255 || q == "." || q.contains(".."))
        return false;
    for (const QChar c : q) {
        const ushort u = c.unicode();
        // Slashes of every width and look: the name must never become a path.
        if (u == '/' || u == '\\' || u == 0x2044 || u == 0x2215 || u == 0x29F8 || u == 0x29F9 || u == 0xFF0F ||
            u == 0xFF3C)
            return false;
        // Line and paragraph separators are refused along with control characters.
        if (c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029)
            return false;
    }
    return true;
}

bool IsSafeTool(const AppInf& app)
{
    if (!IsSafeFileName(app.Name))
        return false;
    // Empty image names are allowed: the default images stand in.
    for (int i = 0; i < 4; ++i)
        if (!app.images[i].empty() && !IsSafeFileName(app.images[i]))
            return false;
    return true;
}

bool ReadAppInfo(const QString& folder, int language, AppInf& app, uint64_t& version)
{
    QFile file(folder + "/AppInfo.xml");
    // Sized on the open file: only what was measured is read.
    if (!file.open(QIODevice::ReadOnly) || file.size() > qint64(kMaxAppInfoBytes))
        return false;
    // Reads one byte past the limit, so a file that grew after it was measured is still caught by
    // the next check.
    const QByteArray bytes = file.read(qint64(kMaxAppInfoBytes) + 1);
    if (bytes.size() > qint64(kMaxAppInfoBytes))
        return false;
    tinyxml2::XMLDocument doc;
    if (doc.Parse(bytes.constData(), size_t(bytes.size())) != tinyxml2::XML_SUCCESS || !doc.RootElement())
        return false;
    const tinyxml2::XMLElement* ui = doc.RootElement()->FirstChildElement("UIConfig");
    const tinyxml2::XMLElement* lang = ui ? ui->FirstChildElement("Language") : nullptr;
    // A missing value attribute reads as -1 and fails unless language is -1.
    if (!lang || lang->IntAttribute("value", -1) != language)
        return false;
    const tinyxml2::XMLElement* e = doc.RootElement()->FirstChildElement("APPConfig");
    if (!e)
        return false;
    AppInf read = FromElement(e);
    uint64_t v = 0;
    if (!ParseVersion(QString::fromStdWString(read.Version), v) || !IsSafeTool(read))
        return false;
    // The outputs are written only here, so a failed read leaves app and version unchanged.
    app = read;
    version = v;
    return true;
}

std::vector<AppInf> LoadInstalledTools(const std::string& path)
{
    std::vector<AppInf> tools;
    tinyxml2::XMLDocument doc;
    if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS || !doc.RootElement())
        return tools;
    for (auto* list = doc.RootElement()->FirstChildElement("APPConfig"); list;
         list = list->NextSiblingElement("APPConfig")) {
        // Every child is read whatever its tag, under every APPConfig element, not only the first.
        for (auto* e = list->FirstChildElement(); e; e = e->NextSiblingElement()) {
            AppInf app = FromElement(e);
            // Never started nor used to delete files, and so left out of the next save.
            if (IsSafeTool(app))
                tools.push_back(app);
        }
    }
    return tools;
}

bool SaveInstalledTools(const std::string& path, const std::vector<AppInf>& tools)
{
    tinyxml2::XMLDocument doc;
    // The file is loaded from disk again so that elements other than the tool list survive the
    // write.
    if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS || !doc.RootElement())
        return false;
    tinyxml2::XMLElement* root = doc.RootElement();
    // Only the first APPConfig is removed, and the new list is appended as the last child of the
    // root.
    if (tinyxml2::XMLElement* old = root->FirstChildElement("APPConfig"))
        root->DeleteChild(old);
    tinyxml2::XMLElement* list = root->InsertNewChildElement("APPConfig");
    for (const AppInf& app : tools) {
        tinyxml2::XMLElement* e = list->InsertNewChildElement("APP");
        e->SetAttribute("Name", Utf8(app.Name).c_str());
        e->SetAttribute("Version", Utf8(app.Version).c_str());
        e->SetAttribute("UIHover", Utf8(app.images[1]).c_str());
        e->SetAttribute("UINormal", Utf8(app.images[0]).c_str());
        e->SetAttribute("UIDown", Utf8(app.images[2]).c_str());
        e->SetAttribute("UIDisable", Utf8(app.images[3]).c_str());
    }
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    // CStrSize counts the terminating null, which is not written.
    return SFReplaceFile(path, printer.CStr(), size_t(printer.CStrSize() - 1));
}
