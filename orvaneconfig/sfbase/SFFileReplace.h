// Replacing a file whole, or not at all.
#pragma once

#include <cstddef>
#include <string>

// Where path is a symbolic link (or a chain of them), the file it finally names, also
// when that file does not exist yet; otherwise path itself.
std::string SFResolveLinks(const std::string& path);

// Writes the bytes to a new file beside path, forces them to disk and only then renames
// that file over path, so a full disk or a crash never leaves a cut or empty file.
// A symbolic link is followed and its target replaced. The replaced file keeps its mode
// (and its owner where the caller may set it); a file that nobody may write is refused.
// On failure path is left as it was, nothing is left beside it, false is returned and
// *error (when given) says why.
bool SFReplaceFile(const std::string& path, const char* data, size_t size, std::string* error = nullptr);
