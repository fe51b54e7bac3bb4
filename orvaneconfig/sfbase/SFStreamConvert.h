// Text conversion between wide text, UTF-8 and the program's narrow code page.
// wchar_t is 32 bits on Linux, so wide text here is UTF-32.
#pragma once

#include <string>

namespace SF_SOFT_BASE {

// Code page numbers as callers pass them; 0 means the program's narrow code page (936).
enum : int { SF_CP_DEFAULT = 0, SF_CP_GBK = 936, SF_CP_UTF8 = 65001 };

class CSFStreamConvert {
public:
    CSFStreamConvert();
    // Keeps a copy of the narrow text and its wide conversion.
    CSFStreamConvert(const char* text, int codePage = SF_CP_DEFAULT);
    // Keeps a copy of the wide text and its conversion into the code page.
    CSFStreamConvert(const wchar_t* text, int codePage = SF_CP_DEFAULT);
    virtual ~CSFStreamConvert();

    CSFStreamConvert(const CSFStreamConvert&) = delete;
    CSFStreamConvert& operator=(const CSFStreamConvert&) = delete;

    // Both free the earlier buffers first; the result stays valid until the next
    // conversion on this object or its destruction.
    wchar_t* ToWideChar(const char* text, int codePage = SF_CP_DEFAULT);
    char* ToMultiByte(const wchar_t* text, int codePage = SF_CP_DEFAULT);

    char* GetMultiByte() const { return m_pMultiByte; }
    wchar_t* GetWideChar() const { return m_pWideChar; }
    std::string GetMultiByteString() const;

private:
    void Free();
    void FromNarrow(const char* text, int codePage);
    void FromWide(const wchar_t* text, int codePage);

    char* m_pMultiByte = nullptr;
    wchar_t* m_pWideChar = nullptr;
};

} // namespace SF_SOFT_BASE
