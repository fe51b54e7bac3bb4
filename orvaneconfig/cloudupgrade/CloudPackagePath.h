// Paths of cloud packages in the download folder. Every place that names a package file
// (downloads, upgrades from packages, the offline export) builds its path here, so a name
// from the service or from a list file can never reach outside that folder.
#pragma once

#include <string>

// A plain file name: not empty, not "." or "..", and without "/", "\\", ".." or control
// characters.
bool IsPlainPackageFileName(const std::string& fileName);

// folder (UTF-8 once converted) + "/" + fileName into path (UTF-8). False, path left
// unchanged, when the folder is empty or the name is not a plain file name.
bool MakeCloudPackagePath(const std::wstring& downloadFolder, const std::string& fileName, std::string& path);

// The same in the download folder of the settings ("DownloadPath").
bool CloudPackagePath(const std::string& fileName, std::string& path);
