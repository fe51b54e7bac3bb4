/*
 * Checks that a package file name is one plain name, then joins it to the download folder
 * converted to UTF-8, so that a built path always names a file directly inside that folder.
 */
#include "CloudPackagePath.h"

#include <QString>

#include "SFConfigRegistry.h"

bool IsPlainPackageFileName(const std::string& fileName)
{
    if (fileName.empty() || fileName == "." || fileName.find("..") != std::string::npos)
        return false;
    for (unsigned char c : fileName)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
            return false;
    return true;
}

bool MakeCloudPackagePath(const std::wstring& downloadFolder, const std::string& fileName, std::string& path)
{
    if (!IsPlainPackageFileName(fileName))
        return false;
    std::string folder = QString::fromStdWString(downloadFolder).toUtf8().toStdString();
    // Trailing slashes go, but one always stays: "/dl//" becomes "/dl", while "///" ends as "/"
    // and gives "/name", not "//name".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty()) // never the root or the working folder by accident
        return false;
    path = folder == "/" ? "/" + fileName : folder + "/" + fileName;
    return true;
}

bool CloudPackagePath(const std::string& fileName, std::string& path)
{
    return MakeCloudPackagePath(CConfigRegistry::Instance().DownloadPath, fileName, path);
}
