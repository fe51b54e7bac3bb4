// qxconfigsdk: turns the JSON text of a named configuration (as QXNet_GetConfigByName
// returns it) into the fixed record of that name, and back (for QXNet_SetConfigByName).
// Known names: "Network", "DVRIP", "Https", "PwdReset", "ChannelTitle", "VideoInOptions",
// "AutoMaintain", "Locales", "NTP", "VSP_GAYS", "VideoColor" (parse only).
#pragma once

#include <cstddef>

#include "wincompat.h"

// Error values written to the out int of both calls.
#define QXCFG_OK 0
#define QXCFG_ERR_NAME 1        // unknown configuration name
#define QXCFG_ERR_SIZE 2        // record size differs from the name's record
#define QXCFG_ERR_JSON 3        // text is not a JSON object of that configuration
#define QXCFG_ERR_BUFFER 4      // output text does not fit
#define QXCFG_ERR_PARAM 5       // null pointer

#define QXCFG_MAX_INTERFACES 32

// One network interface of "Network", 1696 bytes.
struct CFG_NETWORK_INTERFACE {
  char szName[128];               // 0
  char szIP[256];                 // 128
  char szSubnetMask[256];         // 384
  char szDefGateway[256];         // 640
  BOOL bDhcpEnable;               // 896
  char szDnsServers[2][256];      // 900
  int nMTU;                       // 1412
  BOOL bValid;                    // 1416
  char szMacAddress[40];          // 1420
  char reserved[236];             // 1460
};

// "Network", 54660 bytes.
struct tagCFG_NETWORK_INFO {
  char szHostName[128];           // 0
  char szDomain[128];             // 128
  char szDefInterface[128];       // 256
  int nInterfaceNum;              // 384
  CFG_NETWORK_INTERFACE stuInterfaces[QXCFG_MAX_INTERFACES];  // 388
};
typedef tagCFG_NETWORK_INFO CFG_NETWORK_INFO;

// "DVRIP" (service ports), 30744 bytes.
struct tagCFG_DVRIP_INFO {
  int nTcpPort;                   // 0
  int nSSLPort;                   // 4
  int nUDPPort;                   // 8
  int nMaxConnections;            // 12
  char reserved[30728];           // 16
};
typedef tagCFG_DVRIP_INFO CFG_DVRIP_INFO;

// "Https", 916 bytes.
struct tagCFG_HTTPS_INFO {
  BOOL bEnable;                   // 0
  int nPort;                      // 4
  int nHttpPort;                  // 8
  char reserved[904];             // 12
};
typedef tagCFG_HTTPS_INFO CFG_HTTPS_INFO;

// "VSP_GAYS", 20216 bytes: the GB28181 platform access of the first server. The first
// server's device ID is what the certificate calls name the device by. Channel and alarm
// entries are the device's, one per input, the rest zero; nDeviceMode is the device's own.
#define QXCFG_GB_CHANNELS 256
#define QXCFG_GB_ALARMS 32
struct tagCFG_GB_ENTRY {
  char szId[64];  // 0
  int nLevel;     // 64
};
typedef tagCFG_GB_ENTRY CFG_GB_ENTRY;
struct tagCFG_VSP_GAYS_INFO {
  int nEnable;                    // 0: the GB28181 module on (1) or off (0)
  char szSipServerId[64];         // 4
  char szDomain[256];             // 68
  char szSipServerIp[32];         // 324
  char szDeviceId[64];            // 356: first server's device ID
  char szPassword[64];            // 420
  WORD wLocalSipPort;             // 484
  WORD wSipServerPort;            // 486
  int nRegExpires;                // 488
  int nKeepAlive;                 // 492
  int nMaxTimeouts;               // 496
  char szCivilCode[64];           // 500
  char szIntervideoId[64];        // 564
  int nDeviceMode;                // 628
  CFG_GB_ENTRY stuChannels[QXCFG_GB_CHANNELS];  // 632
  CFG_GB_ENTRY stuAlarms[QXCFG_GB_ALARMS];      // 18040
};
typedef tagCFG_VSP_GAYS_INFO CFG_VSP_GAYS_INFO;

// "PwdReset", 4 bytes.
struct tagCFG_PWDRESET_INFO {
  BOOL bEnable;                   // 0
};
typedef tagCFG_PWDRESET_INFO CFG_PWDRESET_INFO;

#define QXCFG_CHANNEL_NAME_LEN 256

// "ChannelTitle", 264 bytes. The JSON text carries the name in UTF-8; the record holds it
// in code page 936, zero-terminated (so at most 255 bytes).
struct AV_CFG_ChannelName {
  int nStructSize;                // 0: 264
  int nSerial;                    // 4
  char szName[QXCFG_CHANNEL_NAME_LEN];  // 8
};

// "VideoInOptions" of a channel, 652 bytes. Only the fields below are the program's;
// the device reports the first four from the records of the profile in force and takes
// only the focus switch on a write.
struct tagCFG_VIDEO_IN_OPTIONS {
  unsigned char byBacklight;      // 0: backlight mode - 1 (0 OFF, 1 BLC, 2 WDR, 3 HLC)
  unsigned char byDayNightColor;  // 1: 0 Color, 1 Auto, 2 BlackWhite
  unsigned char reserved0[29];    // 2
  unsigned char byWideDynamicRange;  // 31: WDR level
  unsigned char reserved1[444];   // 32
  unsigned char byFocusSwitch;    // 476: 1 sends focus data with live video
  unsigned char reserved2[32];    // 477
  unsigned char byGlareInhibition;  // 509: HLC level
  unsigned char reserved3[142];   // 510
};
typedef tagCFG_VIDEO_IN_OPTIONS CFG_VIDEO_IN_OPTIONS;

// "VideoColor" of a channel, 1544 bytes: colour entries of the channel's time sections.
// The caller presets every size field (1544; 64 and 32 in each entry) before parsing; a
// record whose sizes differ is refused (QXCFG_ERR_SIZE) and left as it was. The device
// fills entries 0-2 from its colour profiles 0-2 (Day, Night, Normal). Parse only: the
// colour is written by type (1301), so QXCfg_PackConfig refuses this name.
#define QXCFG_VIDEO_COLOR_ENTRIES 24
struct AV_CFG_TimeSection {
  int nStructSize;                // 0: 32
  char reserved[28];              // 4: the device's own
};
struct AV_CFG_VideoColorEntry {
  int nStructSize;                // 0: 64
  AV_CFG_TimeSection stuTimeSection;  // 4
  int nBrightness;                // 36
  int nContrast;                  // 40
  int nSaturation;                // 44
  int reserved0;                  // 48
  int nHue;                       // 52
  int reserved1;                  // 56
  int nColorMode;                 // 60: 0 none, 1 Soft, 2 Standard, 3 Bright (as type 1301)
};
struct AV_CFG_ChannelVideoColor {
  int nStructSize;                // 0: 1544
  int nColorNum;                  // 4: entries the device gave
  AV_CFG_VideoColorEntry stuColor[QXCFG_VIDEO_COLOR_ENTRIES];  // 8
};

// "AutoMaintain", 44 bytes.
struct tagCFG_AUTOMAINTAIN_INFO {
  int nStructSize;         // 0: 44
  int nAutoRebootDay;      // 4: 0 Sunday .. 6 Saturday, 7 every day, -1 none
  int nAutoRebootHour;     // 8
  int nAutoRebootMinute;   // 12
  int nDeviceSettings[6];  // 16: the device's own (deletion and shutdown times)
  BOOL bEnable;            // 40
};
typedef tagCFG_AUTOMAINTAIN_INFO CFG_AUTOMAINTAIN_INFO;

// "NTP", 1460 bytes; the record has no size field.
struct tagCFG_NTP_INFO {
  BOOL bEnable;                   // 0
  char szAddress[256];            // 4: server name, UTF-8, zero-terminated
  int nPort;                      // 260
  int nUpdatePeriod;              // 264: minutes
  int nTimeZone;                  // 268: index into the program's zone list
  char reserved[1188];            // 272
};
typedef tagCFG_NTP_INFO CFG_NTP_INFO;

// One daylight-saving point of "Locales", 28 bytes.
struct CFG_DST_POINT {
  int nStructSize;                // 0: 28
  int nDeviceValue;               // 4: the device's own, never changed by the program
  int nMonth;                     // 8: 1-12
  int nWeek;                      // 12: 0 by date; 1-4, or -1 for the last week
  int nDay;                       // 16: day of the month 1-31, or weekday 0 (Sunday)-6
  int nHour;                      // 20
  int nMinute;                    // 24
};

// "Locales", 96 bytes.
struct tagCFG_LOCALES_INFO {
  int nStructSize;                // 0: 96
  char reserved[32];              // 4: the device's other locale settings
  BOOL bDSTEnable;                // 36
  CFG_DST_POINT stuDstStart;      // 40
  CFG_DST_POINT stuDstEnd;        // 68
};
typedef tagCFG_LOCALES_INFO CFG_LOCALES_INFO;

static_assert(offsetof(tagCFG_AUTOMAINTAIN_INFO, nAutoRebootDay) == 4, "reboot day");
static_assert(offsetof(tagCFG_AUTOMAINTAIN_INFO, nDeviceSettings) == 16, "maintain device settings");
static_assert(offsetof(tagCFG_AUTOMAINTAIN_INFO, bEnable) == 40, "maintain enable");
static_assert(sizeof(tagCFG_AUTOMAINTAIN_INFO) == 44, "maintain size");
static_assert(offsetof(tagCFG_NTP_INFO, szAddress) == 4, "ntp server");
static_assert(offsetof(tagCFG_NTP_INFO, nPort) == 260, "ntp port");
static_assert(offsetof(tagCFG_NTP_INFO, nUpdatePeriod) == 264, "ntp period");
static_assert(offsetof(tagCFG_NTP_INFO, nTimeZone) == 268, "ntp zone");
static_assert(sizeof(tagCFG_NTP_INFO) == 1460, "ntp size");
static_assert(sizeof(CFG_DST_POINT) == 28, "dst point size");
static_assert(offsetof(tagCFG_LOCALES_INFO, bDSTEnable) == 36, "dst enable");
static_assert(offsetof(tagCFG_LOCALES_INFO, stuDstStart) == 40, "dst start");
static_assert(offsetof(tagCFG_LOCALES_INFO, stuDstEnd) == 68, "dst end");
static_assert(sizeof(tagCFG_LOCALES_INFO) == 96, "locales size");
// The encode record the configuration window hands from its device worker to its encode
// page, 2784 bytes; nothing fills it (the encode items are read by name through Parmdev).
struct tagCFG_ENCODE_INFO {
  char reserved[2784];
};

static_assert(sizeof(tagCFG_ENCODE_INFO) == 2784, "encode record size");
static_assert(sizeof(AV_CFG_TimeSection) == 32, "time section size");
static_assert(offsetof(AV_CFG_VideoColorEntry, stuTimeSection) == 4, "colour time section");
static_assert(offsetof(AV_CFG_VideoColorEntry, nBrightness) == 36, "colour brightness");
static_assert(offsetof(AV_CFG_VideoColorEntry, nContrast) == 40, "colour contrast");
static_assert(offsetof(AV_CFG_VideoColorEntry, nSaturation) == 44, "colour saturation");
static_assert(offsetof(AV_CFG_VideoColorEntry, nHue) == 52, "colour hue");
static_assert(offsetof(AV_CFG_VideoColorEntry, nColorMode) == 60, "colour mode");
static_assert(sizeof(AV_CFG_VideoColorEntry) == 64, "colour entry size");
static_assert(offsetof(AV_CFG_ChannelVideoColor, stuColor) == 8, "colour entries");
static_assert(sizeof(AV_CFG_ChannelVideoColor) == 1544, "video colour size");
static_assert(offsetof(AV_CFG_ChannelName, szName) == 8, "channel name");
static_assert(sizeof(AV_CFG_ChannelName) == 264, "channel name size");
static_assert(offsetof(tagCFG_VIDEO_IN_OPTIONS, byDayNightColor) == 1, "day/night");
static_assert(offsetof(tagCFG_VIDEO_IN_OPTIONS, byWideDynamicRange) == 31, "wdr level");
static_assert(offsetof(tagCFG_VIDEO_IN_OPTIONS, byFocusSwitch) == 476, "focus switch");
static_assert(offsetof(tagCFG_VIDEO_IN_OPTIONS, byGlareInhibition) == 509, "hlc level");
static_assert(sizeof(tagCFG_VIDEO_IN_OPTIONS) == 652, "video-in options size");
static_assert(offsetof(CFG_NETWORK_INTERFACE, szIP) == 128, "interface ip");
static_assert(offsetof(CFG_NETWORK_INTERFACE, szSubnetMask) == 384, "interface mask");
static_assert(offsetof(CFG_NETWORK_INTERFACE, szDefGateway) == 640, "interface gateway");
static_assert(offsetof(CFG_NETWORK_INTERFACE, bDhcpEnable) == 896, "interface dhcp");
static_assert(offsetof(CFG_NETWORK_INTERFACE, szMacAddress) == 1420, "interface mac");
static_assert(sizeof(CFG_NETWORK_INTERFACE) == 1696, "interface size");
static_assert(offsetof(tagCFG_NETWORK_INFO, nInterfaceNum) == 384, "interface count");
static_assert(offsetof(tagCFG_NETWORK_INFO, stuInterfaces) == 388, "interfaces");
static_assert(sizeof(tagCFG_NETWORK_INFO) == 54660, "network size");
static_assert(sizeof(tagCFG_DVRIP_INFO) == 30744, "dvrip size");
static_assert(sizeof(tagCFG_VSP_GAYS_INFO) == 20216, "gb28181 size");
static_assert(offsetof(tagCFG_VSP_GAYS_INFO, szDomain) == 68 && offsetof(tagCFG_VSP_GAYS_INFO, szSipServerIp) == 324 &&
                  offsetof(tagCFG_VSP_GAYS_INFO, szDeviceId) == 356 &&
                  offsetof(tagCFG_VSP_GAYS_INFO, szPassword) == 420,
              "gb28181 texts");
static_assert(offsetof(tagCFG_VSP_GAYS_INFO, wLocalSipPort) == 484 &&
                  offsetof(tagCFG_VSP_GAYS_INFO, nRegExpires) == 488 &&
                  offsetof(tagCFG_VSP_GAYS_INFO, nMaxTimeouts) == 496 &&
                  offsetof(tagCFG_VSP_GAYS_INFO, szCivilCode) == 500 &&
                  offsetof(tagCFG_VSP_GAYS_INFO, szIntervideoId) == 564,
              "gb28181 server");
static_assert(offsetof(tagCFG_VSP_GAYS_INFO, stuChannels) == 632 && offsetof(tagCFG_VSP_GAYS_INFO, stuAlarms) == 18040,
              "gb28181 entries");
static_assert(offsetof(tagCFG_HTTPS_INFO, nPort) == 4, "https port");
static_assert(sizeof(tagCFG_HTTPS_INFO) == 916, "https size");
static_assert(sizeof(tagCFG_PWDRESET_INFO) == 4, "pwdreset size");

extern "C" {

// 1: JSON text of configuration name -> record. Returns nonzero on success; *error (may
// be null) gets a QXCFG_ value.
BOOL QXCfg_ParseConfig(const char* name, const char* text, void* record, DWORD recordSize, int* error);
// 2: record -> JSON text (zero-terminated) in buffer. Returns nonzero on success.
BOOL QXCfg_PackConfig(const char* name, const void* record, DWORD recordSize, char* buffer,
                      DWORD bufferSize);

}  // extern "C"
