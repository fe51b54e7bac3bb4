// Paths of cloud packages in the download folder. Every place that names a package file
// (downloads, upgrades from packages, the offline export) builds its path here, so a name
// from the service or from a list file can never reach outside that folder.
#pragma once

#include <string>

#include "common/DeviceInfo.h"

// A plain file name: not empty, not "." or "..", and without "/", "\\", ".." or control
// characters.
bool IsPlainPackageFileName(const std::string& fileName);

// folder (UTF-8 once converted) + "/" + fileName into path (UTF-8). False, path left
// unchanged, when the folder is empty or the name is not a plain file name.
bool MakeCloudPackagePath(const std::wstring& downloadFolder, const std::string& fileName, std::string& path);

// The same in the download folder of the settings ("DownloadPath").
bool CloudPackagePath(const std::string& fileName, std::string& path);

// A package file field takes the name after the last "/" of a package address (cut to the
// field); without a "/" the field stays as it was. The name is checked where it is used.
template <size_t N>
void TakePackageFileName(char (&field)[N], const std::string& url)
{
    const size_t slash = url.rfind('/');
    if (slash != std::string::npos)
        CopyFieldText(field, N, url.c_str() + slash + 1, url.size() - slash - 1);
}
