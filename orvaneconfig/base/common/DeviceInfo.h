// One found, imported or manually added device, and the search modes.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

#include "qxnetsdk.h"

// Search mode: network cards, an address range, or both.
enum SF_SEARCHTYPE : int {
    SF_SEARCH_NONE = 0,
    SF_SEARCH_NIC = 1,
    SF_SEARCH_IPRANGE = 2,
    SF_SEARCH_BOTH = 3,
};

// Created zero-filled (value-initialised) and shared through std::shared_ptr; screens
// that keep their own lists copy it by value.
struct DEVICE_INFO {
    int nRowNum;               // -1 on entering the found list; list screens write it while they sort
    bool bIPConflict;          // another found device has the same IP text
    char szUserName[32];       // login user, UTF-8
    char szPassword[64];       // login password, UTF-8
    int nRowCheckState;        // check state on the upgrade lists
    int bManualAdd;            // 1: added through Manual Add, kept across searches
    int bProxyLogin;           // nonzero: reached through the local P2P port (login mode 19)
    bool bRefreshVersion;      // set by the upgrade logic: read version and build date again

    // Bookkeeping of the cloud-upgrade screen.
    BYTE byCloudUpgraded;           // set at the end of a cloud upgrade
    BYTE byCloudCheckOk;            // the last cloud check succeeded
    BYTE byCloudRowFlag;            // the remote devices' rows are shown
    BYTE byCloudHasNewVersion;
    char szCloudNewestVersion[64];
    int nCloudUpgradeState;         // package download: 0 none, 1 downloading, 2 to be continued, 3 downloaded, 4 failed
    int nCloudDownloadProgress;     // percent while downloading
    int nCloudUpgradeStatus;        // 0 none, 1 upgrade running
    char szCloudPackageFile[1024];  // package file name in the download folder
    int nCloudCheckResult;          // error of the last failed cloud check
    char szCloudText[1024];         // opaque text carried by the offline list file

    int nBuildDate;            // (year << 16) | (month << 8) | day; 0 = not read
    int nSearchSource;         // 1: network-card search answer, 0: any other source
    BYTE bySearchNo;           // number of the search that produced the device
    DEVICE_SEARCH_INFO stuSearchInfo;
};

typedef std::shared_ptr<DEVICE_INFO> DEVICE_INFO_PTR;

inline DEVICE_INFO_PTR NewDeviceInfo()
{
    return std::make_shared<DEVICE_INFO>(); // value-initialised: every byte zero
}

// Copies a text field of a foreign record: reads at most srcSize bytes of src (the text
// need not be terminated there), writes at most dstSize - 1 of them and terminates.
inline void CopyFieldText(char* dst, size_t dstSize, const char* src, size_t srcSize)
{
    if (!dst || dstSize == 0)
        return;
    size_t n = src ? strnlen(src, srcSize) : 0;
    if (n > dstSize - 1)
        n = dstSize - 1;
    if (n)
        memcpy(dst, src, n);
    memset(dst + n, 0, dstSize - n);
}

template <size_t D, size_t S>
inline void CopyFieldText(char (&dst)[D], const char (&src)[S])
{
    CopyFieldText(dst, D, src, S);
}

// Terminates every text field of a search record that came from outside, so that no
// later reader runs past a field.
void TerminateSearchTexts(DEVICE_SEARCH_INFO& info);
