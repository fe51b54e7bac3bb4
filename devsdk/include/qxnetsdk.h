// qxnetsdk: network device library (login, configuration, search, initialisation,
// password reset). Our own implementation; it talks to devices (or to the device
// emulator) over the wire protocol described in devsdk/wire/wire.h.
//
// Ordinals are given in the comment of every operation. Operations marked
// "not built yet" fail with QXNET_ERR_NOT_SUPPORTED as last error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wincompat.h"

#define QXNET_CALL

// ---- Error codes (QXNet_GetLastError) -------------------------------------------
#define QXNET_NOERROR 0u
#define QXNET_ERR_SYSTEM 0x80000001u            // internal failure
#define QXNET_ERR_NETWORK 0x80000002u           // time-out or broken connection
#define QXNET_ERR_ILLEGAL_PARAM 0x80000007u
#define QXNET_ERR_INVALID_HANDLE 0x80000004u
#define QXNET_ERR_NOT_INIT 0x80000003u          // QXNet_Init not called
#define QXNET_ERR_RETURN_DATA 0x80000015u
#define QXNET_ERR_NOT_AUTHORIZED 0x80000019u
#define QXNET_ERR_SET_NETCFG 0x80000038u
#define QXNET_ERR_NOT_SUPPORTED 0x8000004Fu
#define QXNET_ERR_PASSWORD_LIMIT 0x80000056u
#define QXNET_ERR_PASSWORD 0x80000064u
#define QXNET_ERR_USER_NOT_EXIST 0x80000065u
#define QXNET_ERR_LOGIN_TIMEOUT 0x80000066u
#define QXNET_ERR_ACCOUNT_LOGGED 0x80000067u
#define QXNET_ERR_ACCOUNT_LOCKED 0x80000068u
#define QXNET_ERR_BLACKLISTED 0x80000069u
#define QXNET_ERR_BUSY 0x8000006Au
#define QXNET_ERR_MAX_CONNECTIONS 0x8000006Eu
#define QXNET_ERR_SERIALIZE 0x800003F2u
#define QXNET_ERR_DESERIALIZE 0x800003F3u
#define QXNET_ERR_LOAD_DATA 0x800003F7u
#define QXNET_ERR_PASSWORD_FORMAT 0x800003F8u
#define QXNET_ERR_DEVICE_INITIALIZED 0x800003F9u
#define QXNET_ERR_SECURITY_CODE 0x800003FAu
#define QXNET_ERR_PWDRESET_DISABLED 0x80000401u
#define QXNET_ERR_CONNECT_HOST 0x90002002u      // device not reachable (refused, no route)
#define QXNET_ERR_SEARCH_STOPPED 0x9000E001u    // a stoppable search was stopped

// Small reason values written to the out error of the login calls.
enum QXNetLoginError {
  QXNET_LOGIN_OK = 0,
  QXNET_LOGIN_PASSWORD = 1,
  QXNET_LOGIN_USER = 2,
  QXNET_LOGIN_TIMEOUT = 3,
  QXNET_LOGIN_LOGGED = 4,
  QXNET_LOGIN_LOCKED = 5,
  QXNET_LOGIN_BLACKLISTED = 6,
  QXNET_LOGIN_BUSY = 7,
  QXNET_LOGIN_CONNECT = 8,
  QXNET_LOGIN_MAX_CONNECTIONS = 9,
  QXNET_LOGIN_OTHER = 10,
};

// Login modes of QXNet_LoginWithMode.
typedef enum tagEM_LOGIN_SPAC_CAP_TYPE {
  EM_LOGIN_SPEC_CAP_TCP = 0,      // direct TCP login
  EM_LOGIN_SPEC_CAP_P2P = 19,     // through a local port of the P2P proxy
} EM_LOGIN_SPAC_CAP_TYPE;

// ---- Callbacks ----------------------------------------------------------------------
// Called on the library's callback thread. ip is UTF-8, valid during the call.
typedef void (*QXNetDisconnectCallback)(LONG loginId, const char* ip, LONG port, void* user);
typedef void (*QXNetReconnectCallback)(LONG loginId, const char* ip, LONG port, void* user);

struct DEVICE_SEARCH_INFO;
struct QXNET_IPLIST_ANSWER;
// Network-card search: one call per answering device (on the search's thread).
typedef void (*QXNetSearchCallback)(LONG searchHandle, const DEVICE_SEARCH_INFO* device, void* user);
// IP-list search: one call per answering device (on the thread of QXNet_SearchByIpList).
typedef void (*QXNetSearchIpListCallback)(const QXNET_IPLIST_ANSWER* device, void* user);

// ---- Records ------------------------------------------------------------------------
// Texts are zero-terminated UTF-8 unless noted. Layouts without pointers are fixed
// byte for byte (pinned below); records with pointers have their LP64 layout and their
// size field holds sizeof.

// Search record of one device, 3168 bytes.
struct DEVICE_SEARCH_INFO {
  int iIPVersion;                 // 0: 4 or 6
  char szIP[64];                  // 4
  int nPort;                      // 68: service port
  char szSubmask[64];             // 72
  char szGateway[64];             // 136
  char szMac[40];                 // 200: "aa:bb:cc:dd:ee:ff"
  char szDeviceType[32];          // 240
  BYTE byManuFactory;             // 272: vendor flag (1 = own vendor)
  BYTE byReserved1;               // 273
  BYTE byDhcp;                    // 274: 1 = address by DHCP
  BYTE byReserved2;               // 275
  char szAnswerKind[88];          // 276: "Multicast" on multicast requests
  char szSerialNo[48];            // 364
  char szDevSoftVersion[128];     // 412
  char szDetailType[32];          // 540: model
  char szVendor[128];             // 572
  char szNetInterface[16];        // 700
  char reserved3[48];             // 716
  char szUserName[16];            // 764
  char szPassWord[16];            // 780
  WORD wHttpPort;                 // 796
  WORD wVideoInputCh;             // 798
  WORD wVideoOutputCh;            // 800
  WORD wAudioInputCh;             // 802
  WORD wAlarmInputCh;             // 804
  WORD wAlarmOutputCh;            // 806
  char reserved4[68];             // 808
  BYTE byInitStatus;              // 876: bits 0-1: 1 not initialised, 2 initialised; bit 7 reset supported
  BYTE byPwdResetWay;             // 877: bit 0 phone, 1 mail, 2 request file, 4 new QR
  BYTE bySpecialAbility;          // 878: bit 1 video standard choice at initialisation
  char reserved5[133];            // 879
  BYTE byPwdResetAbility;         // 1012
  char reserved6[43];             // 1013
  char szLocalIP[64];             // 1056: local address the answer came in on (network-card search)
  char reserved7[2048];           // 1120
};

// Answer of an IP-list search, 1056 bytes: the first 1056 bytes of DEVICE_SEARCH_INFO,
// except the model, which sits at 879, and the long credential texts.
struct QXNET_IPLIST_ANSWER {
  int iIPVersion;                 // 0
  char szIP[64];                  // 4
  int nPort;                      // 68
  char szSubmask[64];             // 72
  char szGateway[64];             // 136
  char szMac[40];                 // 200
  char szDeviceType[32];          // 240
  BYTE byManuFactory;             // 272
  BYTE byReserved1;               // 273
  BYTE byDhcp;                    // 274
  BYTE byReserved2;               // 275
  char szAnswerKind[88];          // 276
  char szSerialNo[48];            // 364
  char szDevSoftVersion[128];     // 412
  char reserved0[32];             // 540: model is at 879 in this answer
  char szVendor[128];             // 572
  char szNetInterface[16];        // 700
  char reserved3[48];             // 716
  char szUserName[16];            // 764
  char szPassWord[16];            // 780
  WORD wHttpPort;                 // 796
  WORD wVideoInputCh;             // 798
  WORD wVideoOutputCh;            // 800
  WORD wAudioInputCh;             // 802
  WORD wAlarmInputCh;             // 804
  WORD wAlarmOutputCh;            // 806
  int bLongPassword;              // 808: nonzero when szLongPassword holds the password
  char szLongPassword[64];        // 812
  BYTE byInitStatus;              // 876
  BYTE byPwdResetWay;             // 877
  BYTE bySpecialAbility;          // 878
  char szDetailType[32];          // 879: model
  char reserved5[33];             // 911
  int bLongUserName;              // 944
  char szLongUserName[64];        // 948
  BYTE byPwdResetAbility;         // 1012
  char reserved6[43];             // 1013
};

// Network-card search request (LP64 layout; dwSize = sizeof).
struct QXNET_IN_STARTSERACH_DEVICE {
  DWORD dwSize;
  char szLocalIp[64];             // local IPv4 address of the network card
  QXNetSearchCallback cbSearchDevices;
  void* pUserData;
  int reserved;
};
struct QXNET_OUT_STARTSERACH_DEVICE {
  DWORD dwSize;                   // 4
};

// Address block of QXNet_SearchByIpList, 16392 bytes.
struct QXNET_IPLIST_BLOCK {
  DWORD dwSize;                   // 0: 16392
  int nIpNum;                     // 4: addresses to search (1..255)
  char szIPs[256][64];            // 8
};

// Record of all calls whose output only carries its size.
struct QXNET_OUT_SIZE_ONLY {
  DWORD dwSize;                   // 4
};

// QXNet_ModifyNetByMulticast input, 3172 bytes: the device's search record holding the
// new settings; the device is found by its MAC.
struct QXNET_IN_MODIFY_NET {
  DWORD dwSize;                   // 0: 3172
  DEVICE_SEARCH_INFO stuDevice;   // 4
};
typedef QXNET_OUT_SIZE_ONLY QXNET_OUT_MODIFY_NET;

// Login information block of QXNet_Login, 53 bytes.
struct QXNET_DEVICEINFO {
  BYTE sSerialNumber[48];         // 0
  BYTE byAlarmInPortNum;          // 48
  BYTE byAlarmOutPortNum;         // 49
  BYTE byDiskNum;                 // 50
  BYTE byDVRType;                 // 51
  BYTE byChanNum;                 // 52: video channels
};

// Login information block of QXNet_LoginWithMode, 100 bytes.
struct QXNET_DEVICEINFO_EX {
  BYTE sSerialNumber[48];         // 0
  int nAlarmInPortNum;            // 48
  int nAlarmOutPortNum;           // 52
  int nDiskNum;                   // 56
  int nDVRType;                   // 60
  int nChanNum;                   // 64: video channels
  int nLimitLoginTimes;           // 68: failed logins before the account locks
  int nLeftLogTimes;              // 72
  int nLockLeftTime;              // 76: seconds
  char reserved[20];              // 80
};

// Certificate state query, type 1: the certificate capability level text ("V2", "V3").
struct QXNET_IN_CERT_STATE {
  DWORD dwSize;                   // 0: 8
  int nType;                      // 4: 1
};
struct QXNET_OUT_CERT_STATE {
  DWORD dwSize;                   // 0: 20
  char szLevel[16];               // 4: terminated text
};
#define QXNET_CERT_STATE_LEVEL 1

// Certificate errors of the import and request calls.
#define QXNET_ERR_CERT_INTERNAL 0x8000040Du
#define QXNET_ERR_CERT_NO_DEVICE_ID 0x8000040Eu
#define QXNET_ERR_CERT_ILLEGAL 0x8000040Fu
#define QXNET_ERR_CERT_SN 0x80000410u
#define QXNET_ERR_CERT_NAME 0x80000411u
#define QXNET_ERR_CERT_NO_ROOT 0x80000412u
#define QXNET_ERR_CERT_REVOKED 0x80000413u
#define QXNET_ERR_CERT_EXPIRED 0x80000414u
#define QXNET_ERR_CERT_SIGNATURE 0x80000415u
#define QXNET_ERR_CERT_FULL 0x80000416u
#define QXNET_ERR_CERT_NO_FILE 0x80000417u

// Certificate import (kinds 1 CA, 2 user, 4 encryption, 6 remote). The data fields of the
// 200-byte record in this process's layout: the pointer takes 8 bytes here.
#define QXNET_CERT_KIND_CA 1
#define QXNET_CERT_KIND_USER 2
#define QXNET_CERT_KIND_ENCRYPTION 4
#define QXNET_CERT_KIND_REMOTE 6
struct QXNET_IN_IMPORT_CERT {
  DWORD dwSize;                   // 0: 200
  int nKind;                      // 4
  const char* pData;              // 8: the certificate's bytes (PEM or DER)
  int nDataLen;                   // 16
  char szUser[63];                // 20: user certificates: the login name
  char reserved[117];
};
struct QXNET_OUT_IMPORT_CERT {
  DWORD dwSize;                   // 0: 10216
  char reserved[10212];
};
// Revocation list import: in record with a pointer (our layout), out record of 4 bytes.
struct QXNET_IN_IMPORT_CRL {
  DWORD dwSize;                   // 0: sizeof
  int nDataLen;                   // 4
  const char* pData;              // 8: the list's bytes (PEM or DER)
  int reserved[2];
};
struct QXNET_OUT_IMPORT_CRL {
  DWORD dwSize;                   // 0: 4
};
// Certificate signing request for the device's own key, subject its GB28181 device ID.
struct QXNET_IN_CERT_REQUEST {
  DWORD dwSize;                   // 0: 504
  int nVersion;                   // 4: 2
  int nReserved;                  // 8: 0
  char szCountry[4];              // 12: "CN"
  char szIdPart1[64];             // 16: device ID characters 0-1
  char szIdPart2[64];             // 80: characters 2-3
  char szIdPart3[64];             // 144: characters 4-5
  int nNetType;                   // 208: 0 public, 1 private
  char reserved[292];
};
#define QXNET_CERT_REQUEST_MAX 3240
struct QXNET_OUT_CERT_REQUEST {
  DWORD dwSize;                   // 0: 3248
  int nLength;                    // 4: bytes of the request (PEM)
  char szRequest[QXNET_CERT_REQUEST_MAX];  // 8
};
// GB28181 access of both platform servers, configuration type 9001. The caller attaches
// the channel, alarm and audio-output arrays to each server entry before the read and
// keeps them attached for the write; the device fills and takes the first element of
// each. The data fields are the device's; the pointers take 8 bytes in this process's
// layout, so the entry is 1472 bytes here.
#define QXNET_CFG_GB28181_EX 9001
// Access modes of a server entry.
#define QXNET_GB_ACCESS_NONE 0
#define QXNET_GB_ACCESS_OFF 1
#define QXNET_GB_ACCESS_GB28181 2
#define QXNET_GB_ACCESS_GB35114 3
struct QXNET_GB28181_CHANNEL {
  char szId[24];  // 0
  int nLevel;     // 24
  char reserved[1024];
};
struct QXNET_GB28181_AUDIO_OUT {
  char szId[24];  // 0
  char reserved[1024];
};
struct QXNET_GB28181_SERVER_EX {
  int nAccessMode;                      // 0: QXNET_GB_ACCESS_
  char szSipServerId[24];               // 4
  char szDomain[128];                   // 28
  char szSipServerIp[128];              // 156
  char szDeviceId[24];                  // 284: the device's ID at this server
  char szPassword[24];                  // 308
  WORD wLocalSipPort;                   // 332
  WORD wSipServerPort;                  // 334
  int nRegExpires;                      // 336
  int nRegInterval;                     // 340
  int nKeepAlive;                       // 344
  int nMaxTimeouts;                     // 348
  char szCivilCode[24];                 // 352
  char szIntervideoId[24];              // 376
  QXNET_GB28181_CHANNEL* pChannels;     // 400
  int nChannels;                        // 408
  int reserved3;
  QXNET_GB28181_CHANNEL* pAlarms;       // 416
  int nAlarms;                          // 424
  int reserved4;
  QXNET_GB28181_AUDIO_OUT* pAudioOuts;  // 432
  int nAudioOuts;                       // 440
  char reserved5[1028];
};
// At most this many elements per array.
#define QXNET_GB_ARRAY_MAX 65535
struct QXNET_GB28181_EX {
  DWORD dwSize;                   // 0: sizeof
  int nServers;                   // 4: 1 or 2
  QXNET_GB28181_SERVER_EX stuServers[2];  // 8
  char reserved[4392];
};
static_assert(sizeof(QXNET_GB28181_CHANNEL) == 1052 && sizeof(QXNET_GB28181_AUDIO_OUT) == 1048, "gb entries");
static_assert(offsetof(QXNET_GB28181_CHANNEL, nLevel) == 24, "gb entry level");
static_assert(offsetof(QXNET_GB28181_EX, stuServers) == 8 && offsetof(QXNET_GB28181_SERVER_EX, szDeviceId) == 284,
              "gb device id");
static_assert(offsetof(QXNET_GB28181_SERVER_EX, szDomain) == 28 &&
                  offsetof(QXNET_GB28181_SERVER_EX, szSipServerIp) == 156 &&
                  offsetof(QXNET_GB28181_SERVER_EX, szPassword) == 308 &&
                  offsetof(QXNET_GB28181_SERVER_EX, wLocalSipPort) == 332 &&
                  offsetof(QXNET_GB28181_SERVER_EX, nRegExpires) == 336 &&
                  offsetof(QXNET_GB28181_SERVER_EX, nKeepAlive) == 344 &&
                  offsetof(QXNET_GB28181_SERVER_EX, szCivilCode) == 352 &&
                  offsetof(QXNET_GB28181_SERVER_EX, szIntervideoId) == 376 &&
                  offsetof(QXNET_GB28181_SERVER_EX, pChannels) == 400,
              "gb server entry");
// The platform server address, configuration type 9002, 72 bytes.
#define QXNET_CFG_SERVER_ADDRESS 9002
struct QXNET_SERVER_ADDRESS {
  DWORD dwSize;        // 0: 72
  char szAddress[64];  // 4: at most 63 bytes
  int nPort;           // 68
};
static_assert(sizeof(QXNET_SERVER_ADDRESS) == 72 && offsetof(QXNET_SERVER_ADDRESS, nPort) == 68, "server address");
static_assert(sizeof(QXNET_IN_IMPORT_CERT) == 200 && offsetof(QXNET_IN_IMPORT_CERT, szUser) == 20, "import in");
static_assert(sizeof(QXNET_OUT_IMPORT_CERT) == 10216, "import out");
static_assert(sizeof(QXNET_IN_CERT_REQUEST) == 504 && offsetof(QXNET_IN_CERT_REQUEST, nNetType) == 208, "request in");
static_assert(sizeof(QXNET_OUT_CERT_REQUEST) == 3248, "request out");

// QXNet_SetNetworkParam block, 48 bytes. Zero means "keep the default".
struct QXNET_PARAM {
  int nWaittime;                  // 0: connect and login wait, ms (default 5000)
  int nConnectTryNum;             // 4: connect attempts per login (default 1)
  int nConnectTime;               // 8: pause between connect attempts, ms (default 0)
  int nReconnectTime;             // 12: pause between reconnect attempts, ms (default 1000)
  int nGetDevInfoTime;            // 16: wait of calls that take none of their own, ms (default 7000)
  char reserved[28];              // 20
};

// Device state type 15 (version), 1004 bytes.
struct QXDEV_VERSION_INFO {
  char szDevSerialNo[48];         // 0
  char reserved0;                 // 48
  char szDevType[32];             // 49
  char reserved1[7];              // 81
  char szSoftWareVersion[128];    // 88
  int dwSoftwareBuildDate;        // 216: (year << 16) | (month << 8) | day
  char szHardwareVersion[64];     // 220
  char reserved2[464];            // 284
  char szDetailType[32];          // 748: model
  char reserved3[224];            // 780
};

// QXNet_GetDevConfig command 1 (system attributes), 212 bytes.
struct QXDEV_SYSTEM_ATTR_CFG {
  DWORD dwSize;                   // 0: 212
  char szDevType[32];             // 4
  char szSerialNo[48];            // 36
  char szVersion[64];             // 84
  BYTE byDevClass;                // 148: 20 = Motion and Alarm streams share the Regular stream's
                                  //      compression and resolution
  char reserved0[32];             // 149
  BYTE byVideoCaptureNum;         // 181
  BYTE byVideoOutNum;             // 182
  BYTE byAudioCaptureNum;         // 183
  BYTE byAudioOutNum;             // 184
  BYTE byDiskNum;                 // 185
  BYTE byAlarmInNum;              // 186
  BYTE byAlarmOutNum;             // 187
  int nBuildDate;                 // 188: (year << 16) | (month << 8) | day
  char reserved1[12];             // 192
  BYTE byVideoStandard;           // 204: of the channel asked for; 0 = 25 fps family, else 30 fps
  char reserved2[7];              // 205
};

// QXNet_QueryDevState type 17 (DSP encoding capability), 280 bytes.
struct QXDEV_DSP_ENCODECAP {
  char reserved0[116];            // 0
  int nStreamTypeMask;            // 116: stream types besides Regular: 4 Motion, 2 Alarm
  char reserved1[160];            // 120
};

// QXNet_QueryDevState type 20 fills a zero-terminated device type text of this size.
#define QXDEV_TYPE_TEXT_LEN 64

// QXNet_QueryDevStateEx type 15: the audio formats of a channel, one entry per format and
// sampling frequency (a device without audio answers one entry of format 0).
#define QXDEV_STATE_EX_AUDIO_ENCODE 15
#define QXNET_MAX_AUDIO_ENCODE 64
struct tagNET_IN_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO {
  DWORD dwSize;                   // 0: 12
  int nChannel;                   // 4
  int nReserved;                  // 8
};
struct NET_AUDIO_ENCODE_FORMAT {
  int emFormat;                   // 0: audio format code
  int nDepth;                     // 4
  int nFrequency;                 // 8: sampling frequency, Hz
  char reserved[64];              // 12
};
struct tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO {
  DWORD dwSize;                   // 0: 4872
  int nCount;                     // 4
  NET_AUDIO_ENCODE_FORMAT stuFormats[QXNET_MAX_AUDIO_ENCODE];  // 8
};
static_assert(sizeof(tagNET_IN_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO) == 12, "audio encode in size");
static_assert(sizeof(NET_AUDIO_ENCODE_FORMAT) == 76, "audio encode entry size");
static_assert(offsetof(tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO, stuFormats) == 8, "audio encode entries");
static_assert(sizeof(tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO) == 4872, "audio encode out size");

// QXNet_QueryDevStateEx type 14: whether a camera is connected to each video channel.
// The caller sets both sizes and the all-channels flag (1; a list of channels is not
// supported), points pStates at nMaxNum zero-filled entries and gets entry i for channel
// i, at most nMaxNum of them; nValidNum tells how many the call filled.
#define QXDEV_STATE_EX_CAMERA 14
#define QXNET_CAMERA_STATE_NONE 0
#define QXNET_CAMERA_STATE_CONNECTED 2
struct tagNET_IN_GET_CAMERA_STATEINFO {
  DWORD dwSize;                   // 0: 4108
  BOOL bGetAllFlag;               // 4: 1 = every channel
  char reserved[4100];            // 8
};
struct NET_CAMERA_STATE_INFO {
  int nChannel;                   // 0
  int emConnectionState;          // 4: QXNET_CAMERA_STATE_CONNECTED (2), else no camera
  char reserved[1024];            // 8
};
// Holds a pointer, so it has the LP64 layout (dwSize = sizeof).
struct tagNET_OUT_GET_CAMERA_STATEINFO {
  DWORD dwSize;
  int nValidNum;                  // entries filled
  int nMaxNum;                    // capacity of pStates
  NET_CAMERA_STATE_INFO* pStates;
};
static_assert(sizeof(tagNET_IN_GET_CAMERA_STATEINFO) == 4108, "camera state in size");
static_assert(offsetof(tagNET_IN_GET_CAMERA_STATEINFO, bGetAllFlag) == 4, "camera state all flag");
static_assert(sizeof(NET_CAMERA_STATE_INFO) == 1032, "camera state entry size");
static_assert(offsetof(NET_CAMERA_STATE_INFO, emConnectionState) == 4, "camera state entry state");
static_assert(offsetof(tagNET_OUT_GET_CAMERA_STATEINFO, nValidNum) == 4 &&
                  offsetof(tagNET_OUT_GET_CAMERA_STATEINFO, nMaxNum) == 8,
              "camera state out counts");

// QXNet_QueryDevAbility type 26 (function abilities), 2048 bytes.
struct QX_DEV_ENABLE_INFO {
  int nVideoInChannels;           // 0
  int nAlarmInChannels;           // 4
  int nAlarmOutChannels;          // 8
  int nStreamTypeMask;            // 12: as QXDEV_DSP_ENCODECAP
  int bWatermark;                 // 16: 1 = a watermark per channel (device command 20)
  char reserved[2028];            // 20
};

// QXNet_GetDevConfig / QXNet_SetDevConfig command 8 (device clock), channel -1, 24 bytes.
struct QXDEV_TIME {
  int nYear;                      // 0
  int nMonth;                     // 4: 1-12
  int nDay;                       // 8
  int nHour;                      // 12
  int nMinute;                    // 16
  int nSecond;                    // 20
};

// QXNet_GetDevConfig command 20 (watermark of a channel), 4752 bytes. Texts in code page 936.
struct __QXDEV_WATERMAKE_CFG {
  DWORD dwSize;                   // 0: 4752, set by the caller
  int bEnable;                    // 4
  int reserved0;                  // 8
  int nDataType;                  // 12: 1 = szUserText is shown, other values szDevText
  char szUserText[128];           // 16
  char szDevText[128];            // 144
  char reserved1[4480];           // 272
};

// QXNet_QueryUserInfo / QXNet_OperateUserInfo user entry, 512 bytes.
struct QXNET_USER_INFO {
  int nId;                        // 0
  int nGroupId;                   // 4
  char szName[16];                // 8
  char szPassword[16];            // 24: at most 15 characters
  char reserved[472];             // 40
};

#define QXNET_MAX_USERS 64
// QXNet_QueryUserInfo output, 48700 bytes (no size field).
struct QXNET_USER_MANAGE_INFO {
  char reserved[15928];           // 0: rights and groups, not filled
  int nUserNum;                   // 15928: at most QXNET_MAX_USERS
  QXNET_USER_INFO stuUsers[QXNET_MAX_USERS];  // 15932
};

// Entries of the extended user list; the caller sets every dwSize.
struct QXNET_USER_RIGHT_EX {      // list A, 72 bytes (only sized)
  DWORD dwSize;
  char reserved[68];
};
struct QXNET_USER_GROUP_EX {      // list B, 4156 bytes (only sized)
  DWORD dwSize;
  char reserved[4152];
};
struct QXNET_USER_ROLE_EX {       // list C, 4268 bytes (only sized)
  DWORD dwSize;
  char reserved[4264];
};
struct QXNET_USER_INFO_EX {       // 4436 bytes
  DWORD dwSize;                   // 0: 4436
  int nId;                        // 4
  int nGroupId;                   // 8
  char szName[128];               // 12
  char szPassword[64];            // 140: the whole field may hold the password
  char reserved[4232];            // 204
};

#define QXNET_MAX_USERS_EX 200
// QXNet_QueryUserInfoEx output, 1129684 bytes.
struct QXNET_USER_MANAGE_INFO_EX {
  DWORD dwSize;                   // 0: 1129684
  int nRightNum;                  // 4
  QXNET_USER_RIGHT_EX stuRights[1024];        // 8
  int nGroupNum;                  // 73736
  QXNET_USER_GROUP_EX stuGroups[20];          // 73740
  int nUserNum;                   // 156860: at most QXNET_MAX_USERS_EX
  QXNET_USER_INFO_EX stuUsers[QXNET_MAX_USERS_EX];  // 156864
  char reserved[260];             // 1044064
  QXNET_USER_ROLE_EX stuRoles[20];            // 1044324
};

// Operation of QXNet_OperateUserInfo(Ex): change the password of a user.
#define QXNET_USER_OP_MODIFY_PASSWORD 6

// QXNet_InitDevAccount input, 400 bytes.
struct tagNET_IN_INIT_DEVICE_ACCOUNT {
  DWORD dwSize;                   // 0: 400
  char szMac[40];                 // 4
  char szUserName[128];           // 44
  char szPwd[128];                // 172
  char szCellPhone[32];           // 300: reset contact (phone)
  char szMail[64];                // 332: reset contact (e-mail)
  BYTE byInitStatus;              // 396
  BYTE byPwdResetWay;             // 397
  BYTE reserved[2];               // 398
};
typedef tagNET_IN_INIT_DEVICE_ACCOUNT NET_IN_INIT_DEVICE_ACCOUNT;

// QXNet_SetInitParams input, 308 bytes.
struct DEVICE_INIT_PARAMS {
  DWORD dwSize;                   // 0: 308
  char szMac[40];                 // 4
  char szUserName[128];           // 44
  char szPwd[128];                // 172
  BYTE byCloudAccess;             // 300: 1 off, 2 on
  BYTE byAutoCheck;               // 301: 1 off, 2 on
  BYTE reserved[2];               // 302
  int emVideoStandard;            // 304: 0 unchanged, 1 PAL, 2 NTSC
};

// QXNet_GetPwdResetDescription input, 176 bytes.
struct QXNET_IN_DESCRIPTION_FOR_RESET_PWD {
  DWORD dwSize;                   // 0: 176
  char szMac[40];                 // 4
  char reserved[132];             // 44
};

// QXNet_GetPwdResetDescription output (LP64 layout; dwSize = sizeof). The caller owns
// pQrCode; the library writes at most nQrCodeLen - 1 bytes and a terminator.
struct tagNET_OUT_DESCRIPTION_FOR_RESET_PWD {
  DWORD dwSize;
  char szCellPhone[32];           // reserved phone, partly masked
  char szMailAddr[64];            // reserved e-mail, partly masked
  char* pQrCode;
  DWORD nQrCodeLen;               // size of the pQrCode buffer
  DWORD nQrCodeLenRet;            // length of the written QR text
  int nResetByFile;               // 1: the device also offers the reset by request file
};
typedef tagNET_OUT_DESCRIPTION_FOR_RESET_PWD NET_OUT_DESCRIPTION_FOR_RESET_PWD;

// QXNet_GetRecordFilePassword input, 260 bytes: the recording file by its path (the
// device looks it up by the name after the last '/').
struct QXNET_IN_RECORD_FILE_PASSWORD {
  DWORD dwSize;                   // 0: 260
  char szFileName[256];           // 4
};
// QXNet_GetRecordFilePassword output, 136 bytes.
struct QXNET_OUT_RECORD_FILE_PASSWORD {
  DWORD dwSize;                   // 0: 136
  char szPassword[132];           // 4: terminated
};

// QXNet_CheckSecurityCode input, 76 bytes.
struct QXNET_IN_CHECK_SECURITY_CODE {
  DWORD dwSize;                   // 0: 76
  char szMac[40];                 // 4
  char szSecurity[16];            // 44
  char szCellPhone[16];           // 60
};

// QXNet_ResetPassword input, 340 bytes.
struct QXNET_IN_RESET_PWD {
  DWORD dwSize;                   // 0: 340
  char szMac[40];                 // 4
  char szUserName[128];           // 44
  char szPwd[64];                 // 172: new password
  char reserved0[64];             // 236
  char szSecurity[16];            // 300
  int reserved1;                  // 316
  char szCellPhone[16];           // 320
  int bSetCellPhone;              // 336: nonzero: store szCellPhone as the reserved phone
};

// Records by configuration type (QXNet_GetConfigByType / QXNet_SetConfigByType). The first
// int is the record's size, set by the caller; "dev" fields are the device's own and are
// written back as read.
#define QXNET_CFG_OSD_CHANNEL_TITLE 1000
#define QXNET_CFG_OSD_TIME_TITLE 1001
#define QXNET_CFG_OSD_GPS_TITLE 1006
#define QXNET_CFG_VIDEOIN_SWITCH_MODE 1300
#define QXNET_CFG_VIDEOIN_COLOR 1301
#define QXNET_CFG_VIDEOIN_BACKLIGHT 1309
#define QXNET_CFG_VIDEOIN_DAYNIGHT 1316

// 1300: which profile is in force, 32 bytes.
struct tagNET_VIDEOIN_SWITCH_MODE_INFO {
  DWORD dwSize;                   // 0
  int emSwitchMode;               // 4: 0 always Day, 2 by time, 3 always Night, 4 always Normal
  int nDayStartHour;              // 8
  int nDayStartMinute;            // 12
  int nDayStartSecond;            // 16
  int nDayEndHour;                // 20
  int nDayEndMinute;              // 24
  int nDayEndSecond;              // 28
};

// 1301: colour of one profile, 28 bytes.
struct tagNET_VIDEOIN_COLOR_INFO {
  DWORD dwSize;                   // 0
  int emProfile;                  // 4: 0 Day, 1 Night, 2 Normal
  int nBrightness;                // 8
  int nContrast;                  // 12
  int nSaturation;                // 16
  int nGammaHue;                  // 20: gamma to the image page, hue to the templates
  int emColorMode;                // 24: 0 none, 1 Soft, 2 Standard, 3 Bright
};

// 1309: backlight of one profile, 40 bytes.
struct tagNET_VIDEOIN_BACKLIGHT_INFO {
  DWORD dwSize;                   // 0
  int emProfile;                  // 4
  int emMode;                     // 8: 1 OFF, 2 BLC, 3 WDR, 4 HLC
  int nSaveFlag;                  // 12: the program writes 1
  int nDev[4];                    // 16
  int nWideDynamicRange;          // 32: WDR level
  int nGlareInhibition;           // 36: HLC level
};

// 1316: day/night of one profile, 20 bytes.
struct tagNET_VIDEOIN_DAYNIGHT_INFO {
  DWORD dwSize;                   // 0
  int emProfile;                  // 4
  int emMode;                     // 8: 0 Color, 1 Auto, 2 BlackWhite
  int nDev[2];                    // 12
};

// 1000: channel title overlay, 60 bytes.
struct tagNET_OSD_CHANNEL_TITLE {
  DWORD dwSize;                   // 0
  int nEnable;                    // 4
  int nDev[13];                   // 8
};

// 1001: time title overlay, 64 bytes.
struct tagNET_OSD_TIME_TITLE {
  DWORD dwSize;                   // 0
  int nEnable;                    // 4
  int nDev[14];                   // 8
};

// 1006: GPS title overlay, 8 bytes.
struct tagNET_OSD_GPS_TITLE {
  DWORD dwSize;                   // 0
  int nDev;                       // 4
};

// ---- Firmware upgrade and cloud update records -------------------------------------
// Build time of a firmware: year, month, day, hour, minute, second, then three zeros.
struct QXNET_BUILD_TIME {
  int nYear, nMonth, nDay, nHour, nMinute, nSecond;
  int reserved[3];
};

// QXNet_GetDevUpgradeInfo query, 4 bytes.
struct QXNET_IN_UPGRADE_INFO {
  DWORD dwSize;                   // 0: 4
};

// One firmware entry of the device upgrade information, 2108 bytes.
struct QXNET_UPGRADE_INFO_ENTRY {
  int nVendor;                    // 0
  int nVideoStandard;             // 4
  QXNET_BUILD_TIME stuBuildTime;  // 8
  char reserved0[16];             // 44
  char szSerial[256];             // 60
  char szLanguage[128];           // 316
  char szSN[64];                  // 444
  char szSWVersion[64];           // 508
  char szTag1[256];               // 572
  char szTag2[256];               // 828
  char reserved1[1024];           // 1084
};

#define QXNET_UPGRADE_INFO_ENTRIES 8
// QXNet_GetDevUpgradeInfo answer, 16872 bytes.
struct QXNET_OUT_UPGRADE_INFO {
  DWORD dwSize;                   // 0: 16872
  QXNET_UPGRADE_INFO_ENTRY stuEntries[QXNET_UPGRADE_INFO_ENTRIES];  // 4
  int nEntries;                   // 16868
};

// QXNet_GetRemoteUpgradeInfo answer: the devices behind a recorder and the firmware each
// runs. The caller sets dwSize and nMaxNum and gives an array of nMaxNum entries; an answer
// that lists more than QXNET_MAX_REMOTE_DEVICES devices fails the call, so an array of that
// many always takes the whole list.
#define QXNET_MAX_REMOTE_DEVICES 4096
struct QXNET_REMOTE_UPGRADE_ENTRY {
  char szDeviceID[128];           // 0: the device at its recorder
  char szSN[64];                  // 128
  char szSWVersion[64];           // 192
};
struct QXNET_OUT_REMOTE_UPGRADE_INFO {
  DWORD dwSize;                   // 0
  int nMaxNum;                    // 4: room of pEntries
  int nRetNum;                    // 8: entries filled, at most nMaxNum
  int nTotalNum;                  // 12: devices the recorder has behind it
  QXNET_REMOTE_UPGRADE_ENTRY* pEntries;  // 16
};

// QXNet_CloudUpgradeCheck request, 2416 bytes.
struct tagNET_IN_CLOUD_UPGRADER_CHECK {
  int RequestSize;                // 0: 2416
  int Vendor;                     // 4
  int VideoStandard;              // 8
  QXNET_BUILD_TIME BuildTime;     // 12
  char UpdateUrl[1024];           // 48
  char DevClass[64];              // 1072
  char Serial[256];               // 1136
  char Language[128];             // 1392 (up to 127 characters, so it reaches 1520)
  char SN[64];                    // 1520
  char SWVersion[64];             // 1584
  char Tag1[256];                 // 1648
  char Tag2[256];                 // 1904
  char CheckCredential1[128];     // 2160
  char CheckCredential2[128];     // 2288
};

// QXNet_CloudUpgradeCheck answer, 2184 bytes.
struct tagNET_OUT_CLOUD_UPGRADER_CHECK {
  int AnswerSize;                 // 0: 2184
  int HasNewVersion;              // 4
  char NewVersion[64];            // 8
  char reserved0[1024];           // 72
  char PackageUrl[1024];          // 1096
  char reserved1[64];             // 2120
};

// Download progress: state 1 finished, 2 nothing to do, 3 progress, 4 no disk space,
// other values: ended (5 broken or too large, 6 not the package: a status other than 200).
// Runs on a library thread; returns 0.
typedef int (*QXNetDownloadCallback)(LONG downloadHandle, int state, int reserved1, int reserved2,
                                     unsigned long percent, void* user);

// QXNet_StartDownloadFile request (LP64 layout; dwSize = sizeof).
struct QXNET_IN_DOWNLOAD_FILE {
  DWORD dwSize;
  char szUrl[1024];               // package address
  char szSavePath[1024];          // file to write
  QXNetDownloadCallback cbDownload;
  void* pUserData;
};
typedef QXNET_OUT_SIZE_ONLY QXNET_OUT_DOWNLOAD_FILE;

#define QXNET_PIN(T, field, off) static_assert(offsetof(T, field) == (off), #T "." #field)
QXNET_PIN(QXNET_BUILD_TIME, nSecond, 20);
static_assert(sizeof(QXNET_BUILD_TIME) == 36, "QXNET_BUILD_TIME size");
static_assert(sizeof(QXNET_IN_UPGRADE_INFO) == 4, "QXNET_IN_UPGRADE_INFO size");
QXNET_PIN(QXNET_UPGRADE_INFO_ENTRY, nVideoStandard, 4);
QXNET_PIN(QXNET_UPGRADE_INFO_ENTRY, stuBuildTime, 8);
QXNET_PIN(QXNET_UPGRADE_INFO_ENTRY, szSerial, 60);
QXNET_PIN(QXNET_UPGRADE_INFO_ENTRY, szLanguage, 316);
QXNET_PIN(QXNET_UPGRADE_INFO_ENTRY, szSN, 444);
QXNET_PIN(QXNET_UPGRADE_INFO_ENTRY, szSWVersion, 508);
QXNET_PIN(QXNET_UPGRADE_INFO_ENTRY, szTag1, 572);
QXNET_PIN(QXNET_UPGRADE_INFO_ENTRY, szTag2, 828);
static_assert(sizeof(QXNET_UPGRADE_INFO_ENTRY) == 2108, "QXNET_UPGRADE_INFO_ENTRY size");
QXNET_PIN(QXNET_OUT_UPGRADE_INFO, stuEntries, 4);
QXNET_PIN(QXNET_OUT_UPGRADE_INFO, nEntries, 16868);
static_assert(sizeof(QXNET_OUT_UPGRADE_INFO) == 16872, "QXNET_OUT_UPGRADE_INFO size");
QXNET_PIN(QXNET_REMOTE_UPGRADE_ENTRY, szSN, 128);
QXNET_PIN(QXNET_REMOTE_UPGRADE_ENTRY, szSWVersion, 192);
static_assert(sizeof(QXNET_REMOTE_UPGRADE_ENTRY) == 256, "QXNET_REMOTE_UPGRADE_ENTRY size");
QXNET_PIN(QXNET_OUT_REMOTE_UPGRADE_INFO, nTotalNum, 12);
QXNET_PIN(QXNET_OUT_REMOTE_UPGRADE_INFO, pEntries, 16);
QXNET_PIN(tagNET_IN_CLOUD_UPGRADER_CHECK, Vendor, 4);
QXNET_PIN(tagNET_IN_CLOUD_UPGRADER_CHECK, VideoStandard, 8);
QXNET_PIN(tagNET_IN_CLOUD_UPGRADER_CHECK, BuildTime, 12);
QXNET_PIN(tagNET_IN_CLOUD_UPGRADER_CHECK, UpdateUrl, 48);
QXNET_PIN(tagNET_IN_CLOUD_UPGRADER_CHECK, DevClass, 1072);
QXNET_PIN(tagNET_IN_CLOUD_UPGRADER_CHECK, Serial, 1136);
QXNET_PIN(tagNET_IN_CLOUD_UPGRADER_CHECK, Language, 1392);
QXNET_PIN(tagNET_IN_CLOUD_UPGRADER_CHECK, SN, 1520);
QXNET_PIN(tagNET_IN_CLOUD_UPGRADER_CHECK, SWVersion, 1584);
QXNET_PIN(tagNET_IN_CLOUD_UPGRADER_CHECK, Tag1, 1648);
QXNET_PIN(tagNET_IN_CLOUD_UPGRADER_CHECK, Tag2, 1904);
QXNET_PIN(tagNET_IN_CLOUD_UPGRADER_CHECK, CheckCredential1, 2160);
QXNET_PIN(tagNET_IN_CLOUD_UPGRADER_CHECK, CheckCredential2, 2288);
static_assert(sizeof(tagNET_IN_CLOUD_UPGRADER_CHECK) == 2416, "cloud check request size");
QXNET_PIN(tagNET_OUT_CLOUD_UPGRADER_CHECK, HasNewVersion, 4);
QXNET_PIN(tagNET_OUT_CLOUD_UPGRADER_CHECK, NewVersion, 8);
QXNET_PIN(tagNET_OUT_CLOUD_UPGRADER_CHECK, PackageUrl, 1096);
static_assert(sizeof(tagNET_OUT_CLOUD_UPGRADER_CHECK) == 2184, "cloud check answer size");
QXNET_PIN(tagNET_VIDEOIN_SWITCH_MODE_INFO, emSwitchMode, 4);
QXNET_PIN(tagNET_VIDEOIN_SWITCH_MODE_INFO, nDayStartHour, 8);
QXNET_PIN(tagNET_VIDEOIN_SWITCH_MODE_INFO, nDayEndHour, 20);
QXNET_PIN(tagNET_VIDEOIN_SWITCH_MODE_INFO, nDayEndSecond, 28);
static_assert(sizeof(tagNET_VIDEOIN_SWITCH_MODE_INFO) == 32, "switch mode size");
QXNET_PIN(tagNET_VIDEOIN_COLOR_INFO, emProfile, 4);
QXNET_PIN(tagNET_VIDEOIN_COLOR_INFO, nBrightness, 8);
QXNET_PIN(tagNET_VIDEOIN_COLOR_INFO, nContrast, 12);
QXNET_PIN(tagNET_VIDEOIN_COLOR_INFO, nSaturation, 16);
QXNET_PIN(tagNET_VIDEOIN_COLOR_INFO, nGammaHue, 20);
QXNET_PIN(tagNET_VIDEOIN_COLOR_INFO, emColorMode, 24);
static_assert(sizeof(tagNET_VIDEOIN_COLOR_INFO) == 28, "colour size");
QXNET_PIN(tagNET_VIDEOIN_BACKLIGHT_INFO, emMode, 8);
QXNET_PIN(tagNET_VIDEOIN_BACKLIGHT_INFO, nSaveFlag, 12);
QXNET_PIN(tagNET_VIDEOIN_BACKLIGHT_INFO, nWideDynamicRange, 32);
QXNET_PIN(tagNET_VIDEOIN_BACKLIGHT_INFO, nGlareInhibition, 36);
static_assert(sizeof(tagNET_VIDEOIN_BACKLIGHT_INFO) == 40, "backlight size");
QXNET_PIN(tagNET_VIDEOIN_DAYNIGHT_INFO, emMode, 8);
static_assert(sizeof(tagNET_VIDEOIN_DAYNIGHT_INFO) == 20, "day/night size");
QXNET_PIN(tagNET_OSD_CHANNEL_TITLE, nEnable, 4);
static_assert(sizeof(tagNET_OSD_CHANNEL_TITLE) == 60, "channel title size");
QXNET_PIN(tagNET_OSD_TIME_TITLE, nEnable, 4);
static_assert(sizeof(tagNET_OSD_TIME_TITLE) == 64, "time title size");
static_assert(sizeof(tagNET_OSD_GPS_TITLE) == 8, "gps title size");
QXNET_PIN(DEVICE_SEARCH_INFO, szIP, 4);
QXNET_PIN(DEVICE_SEARCH_INFO, nPort, 68);
QXNET_PIN(DEVICE_SEARCH_INFO, szSubmask, 72);
QXNET_PIN(DEVICE_SEARCH_INFO, szGateway, 136);
QXNET_PIN(DEVICE_SEARCH_INFO, szMac, 200);
QXNET_PIN(DEVICE_SEARCH_INFO, szDeviceType, 240);
QXNET_PIN(DEVICE_SEARCH_INFO, byManuFactory, 272);
QXNET_PIN(DEVICE_SEARCH_INFO, byDhcp, 274);
QXNET_PIN(DEVICE_SEARCH_INFO, szAnswerKind, 276);
QXNET_PIN(DEVICE_SEARCH_INFO, szSerialNo, 364);
QXNET_PIN(DEVICE_SEARCH_INFO, szDevSoftVersion, 412);
QXNET_PIN(DEVICE_SEARCH_INFO, szDetailType, 540);
QXNET_PIN(DEVICE_SEARCH_INFO, szVendor, 572);
QXNET_PIN(DEVICE_SEARCH_INFO, szNetInterface, 700);
QXNET_PIN(DEVICE_SEARCH_INFO, szUserName, 764);
QXNET_PIN(DEVICE_SEARCH_INFO, szPassWord, 780);
QXNET_PIN(DEVICE_SEARCH_INFO, wHttpPort, 796);
QXNET_PIN(DEVICE_SEARCH_INFO, wVideoInputCh, 798);
QXNET_PIN(DEVICE_SEARCH_INFO, wAlarmInputCh, 804);
QXNET_PIN(DEVICE_SEARCH_INFO, wAlarmOutputCh, 806);
QXNET_PIN(DEVICE_SEARCH_INFO, byInitStatus, 876);
QXNET_PIN(DEVICE_SEARCH_INFO, byPwdResetWay, 877);
QXNET_PIN(DEVICE_SEARCH_INFO, bySpecialAbility, 878);
QXNET_PIN(DEVICE_SEARCH_INFO, byPwdResetAbility, 1012);
QXNET_PIN(DEVICE_SEARCH_INFO, szLocalIP, 1056);
static_assert(sizeof(DEVICE_SEARCH_INFO) == 3168, "DEVICE_SEARCH_INFO size");

QXNET_PIN(QXNET_IPLIST_ANSWER, szIP, 4);
QXNET_PIN(QXNET_IPLIST_ANSWER, nPort, 68);
QXNET_PIN(QXNET_IPLIST_ANSWER, szMac, 200);
QXNET_PIN(QXNET_IPLIST_ANSWER, szSerialNo, 364);
QXNET_PIN(QXNET_IPLIST_ANSWER, szVendor, 572);
QXNET_PIN(QXNET_IPLIST_ANSWER, szUserName, 764);
QXNET_PIN(QXNET_IPLIST_ANSWER, szPassWord, 780);
QXNET_PIN(QXNET_IPLIST_ANSWER, wHttpPort, 796);
QXNET_PIN(QXNET_IPLIST_ANSWER, bLongPassword, 808);
QXNET_PIN(QXNET_IPLIST_ANSWER, szLongPassword, 812);
QXNET_PIN(QXNET_IPLIST_ANSWER, byInitStatus, 876);
QXNET_PIN(QXNET_IPLIST_ANSWER, szDetailType, 879);
QXNET_PIN(QXNET_IPLIST_ANSWER, bLongUserName, 944);
QXNET_PIN(QXNET_IPLIST_ANSWER, szLongUserName, 948);
QXNET_PIN(QXNET_IPLIST_ANSWER, byPwdResetAbility, 1012);
static_assert(sizeof(QXNET_IPLIST_ANSWER) == 1056, "QXNET_IPLIST_ANSWER size");

QXNET_PIN(QXNET_IPLIST_BLOCK, nIpNum, 4);
QXNET_PIN(QXNET_IPLIST_BLOCK, szIPs, 8);
static_assert(sizeof(QXNET_IPLIST_BLOCK) == 16392, "QXNET_IPLIST_BLOCK size");
QXNET_PIN(QXNET_IN_MODIFY_NET, stuDevice, 4);
static_assert(sizeof(QXNET_IN_MODIFY_NET) == 3172, "QXNET_IN_MODIFY_NET size");
static_assert(sizeof(QXNET_DEVICEINFO) == 53, "QXNET_DEVICEINFO size");
QXNET_PIN(QXNET_DEVICEINFO, byChanNum, 52);
static_assert(sizeof(QXNET_DEVICEINFO_EX) == 100, "QXNET_DEVICEINFO_EX size");
QXNET_PIN(QXNET_DEVICEINFO_EX, nChanNum, 64);
static_assert(sizeof(QXNET_PARAM) == 48, "QXNET_PARAM size");
QXNET_PIN(QXNET_PARAM, nGetDevInfoTime, 16);
QXNET_PIN(QXDEV_VERSION_INFO, szDevType, 49);
QXNET_PIN(QXDEV_VERSION_INFO, szSoftWareVersion, 88);
QXNET_PIN(QXDEV_VERSION_INFO, dwSoftwareBuildDate, 216);
QXNET_PIN(QXDEV_VERSION_INFO, szDetailType, 748);
static_assert(sizeof(QXDEV_VERSION_INFO) == 1004, "QXDEV_VERSION_INFO size");
QXNET_PIN(QXDEV_SYSTEM_ATTR_CFG, byVideoCaptureNum, 181);
QXNET_PIN(QXDEV_SYSTEM_ATTR_CFG, byAlarmInNum, 186);
QXNET_PIN(QXDEV_SYSTEM_ATTR_CFG, byAlarmOutNum, 187);
QXNET_PIN(QXDEV_SYSTEM_ATTR_CFG, byDevClass, 148);
QXNET_PIN(QXDEV_SYSTEM_ATTR_CFG, nBuildDate, 188);
QXNET_PIN(QXDEV_SYSTEM_ATTR_CFG, byVideoStandard, 204);
static_assert(sizeof(QXDEV_SYSTEM_ATTR_CFG) == 212, "QXDEV_SYSTEM_ATTR_CFG size");
QXNET_PIN(QXDEV_DSP_ENCODECAP, nStreamTypeMask, 116);
static_assert(sizeof(QXDEV_DSP_ENCODECAP) == 280, "QXDEV_DSP_ENCODECAP size");
QXNET_PIN(QX_DEV_ENABLE_INFO, bWatermark, 16);
static_assert(sizeof(QX_DEV_ENABLE_INFO) == 2048, "QX_DEV_ENABLE_INFO size");
QXNET_PIN(QXDEV_TIME, nHour, 12);
QXNET_PIN(QXDEV_TIME, nMinute, 16);
QXNET_PIN(QXDEV_TIME, nSecond, 20);
static_assert(sizeof(QXDEV_TIME) == 24, "QXDEV_TIME size");
QXNET_PIN(__QXDEV_WATERMAKE_CFG, bEnable, 4);
QXNET_PIN(__QXDEV_WATERMAKE_CFG, nDataType, 12);
QXNET_PIN(__QXDEV_WATERMAKE_CFG, szUserText, 16);
QXNET_PIN(__QXDEV_WATERMAKE_CFG, szDevText, 144);
static_assert(sizeof(__QXDEV_WATERMAKE_CFG) == 4752, "__QXDEV_WATERMAKE_CFG size");
QXNET_PIN(QXNET_USER_INFO, szName, 8);
QXNET_PIN(QXNET_USER_INFO, szPassword, 24);
static_assert(sizeof(QXNET_USER_INFO) == 512, "QXNET_USER_INFO size");
QXNET_PIN(QXNET_USER_MANAGE_INFO, nUserNum, 15928);
QXNET_PIN(QXNET_USER_MANAGE_INFO, stuUsers, 15932);
static_assert(sizeof(QXNET_USER_MANAGE_INFO) == 15932 + 512 * QXNET_MAX_USERS, "QXNET_USER_MANAGE_INFO size");
static_assert(sizeof(QXNET_USER_RIGHT_EX) == 72, "QXNET_USER_RIGHT_EX size");
static_assert(sizeof(QXNET_USER_GROUP_EX) == 4156, "QXNET_USER_GROUP_EX size");
static_assert(sizeof(QXNET_USER_ROLE_EX) == 4268, "QXNET_USER_ROLE_EX size");
QXNET_PIN(QXNET_USER_INFO_EX, szName, 12);
QXNET_PIN(QXNET_USER_INFO_EX, szPassword, 140);
static_assert(sizeof(QXNET_USER_INFO_EX) == 4436, "QXNET_USER_INFO_EX size");
QXNET_PIN(QXNET_USER_MANAGE_INFO_EX, stuRights, 8);
QXNET_PIN(QXNET_USER_MANAGE_INFO_EX, stuGroups, 73740);
QXNET_PIN(QXNET_USER_MANAGE_INFO_EX, nUserNum, 156860);
QXNET_PIN(QXNET_USER_MANAGE_INFO_EX, stuUsers, 156864);
QXNET_PIN(QXNET_USER_MANAGE_INFO_EX, stuRoles, 1044324);
static_assert(sizeof(QXNET_USER_MANAGE_INFO_EX) == 1129684, "QXNET_USER_MANAGE_INFO_EX size");
QXNET_PIN(tagNET_IN_INIT_DEVICE_ACCOUNT, szMac, 4);
QXNET_PIN(tagNET_IN_INIT_DEVICE_ACCOUNT, szUserName, 44);
QXNET_PIN(tagNET_IN_INIT_DEVICE_ACCOUNT, szPwd, 172);
QXNET_PIN(tagNET_IN_INIT_DEVICE_ACCOUNT, szCellPhone, 300);
QXNET_PIN(tagNET_IN_INIT_DEVICE_ACCOUNT, szMail, 332);
QXNET_PIN(tagNET_IN_INIT_DEVICE_ACCOUNT, byPwdResetWay, 397);
static_assert(sizeof(tagNET_IN_INIT_DEVICE_ACCOUNT) == 400, "init account size");
QXNET_PIN(DEVICE_INIT_PARAMS, szUserName, 44);
QXNET_PIN(DEVICE_INIT_PARAMS, szPwd, 172);
QXNET_PIN(DEVICE_INIT_PARAMS, byCloudAccess, 300);
QXNET_PIN(DEVICE_INIT_PARAMS, byAutoCheck, 301);
QXNET_PIN(DEVICE_INIT_PARAMS, emVideoStandard, 304);
static_assert(sizeof(DEVICE_INIT_PARAMS) == 308, "DEVICE_INIT_PARAMS size");
static_assert(sizeof(QXNET_IN_DESCRIPTION_FOR_RESET_PWD) == 176, "description in size");
QXNET_PIN(QXNET_IN_CHECK_SECURITY_CODE, szSecurity, 44);
QXNET_PIN(QXNET_IN_CHECK_SECURITY_CODE, szCellPhone, 60);
static_assert(sizeof(QXNET_IN_CHECK_SECURITY_CODE) == 76, "check code size");
QXNET_PIN(QXNET_IN_RESET_PWD, szUserName, 44);
QXNET_PIN(QXNET_IN_RESET_PWD, szPwd, 172);
QXNET_PIN(QXNET_IN_RESET_PWD, szSecurity, 300);
QXNET_PIN(QXNET_IN_RESET_PWD, szCellPhone, 320);
QXNET_PIN(QXNET_IN_RESET_PWD, bSetCellPhone, 336);
static_assert(sizeof(QXNET_IN_RESET_PWD) == 340, "reset password size");
QXNET_PIN(tagNET_OUT_DESCRIPTION_FOR_RESET_PWD, szCellPhone, 4);
QXNET_PIN(tagNET_OUT_DESCRIPTION_FOR_RESET_PWD, szMailAddr, 36);
QXNET_PIN(QXNET_IN_RECORD_FILE_PASSWORD, szFileName, 4);
static_assert(sizeof(QXNET_IN_RECORD_FILE_PASSWORD) == 260, "record file password in size");
QXNET_PIN(QXNET_OUT_RECORD_FILE_PASSWORD, szPassword, 4);
static_assert(sizeof(QXNET_OUT_RECORD_FILE_PASSWORD) == 136, "record file password out size");
#undef QXNET_PIN

// Upgrade progress, on a thread of the upgrade (devices report at the same time); returns 0.
// (total, sent): sent of total bytes confirmed by the device, at most once per percent and
// always the last; (-1, p): install percent p, once per change; then (0, -1) upgraded or
// (0, -2) failed, the last call. A dropped connection ends the upgrade without a result
// (the disconnect callback follows its earlier reports). Nothing after QXNet_StopUpgrade.
typedef int (*QXNetUpgradeCallback)(LONG loginId, LONG upgradeHandle, LONG total, LONG sent, void* user);
typedef void (*QXNetRealDataCallback)(LONG realHandle, DWORD dataType, BYTE* buffer, DWORD size, void* user);

// Commands of QXNet_GetDevConfig / QXNet_SetDevConfig.
#define QXDEV_CONFIG_SYSTEM_ATTR 1   // QXDEV_SYSTEM_ATTR_CFG per channel (get)
#define QXDEV_CONFIG_TIME 8          // QXDEV_TIME, channel -1 (get and set)
#define QXDEV_CONFIG_WATERMARK 20    // __QXDEV_WATERMAKE_CFG per channel (get)
// State types of QXNet_QueryDevState.
#define QXDEV_STATE_VERSION 15       // QXDEV_VERSION_INFO
#define QXDEV_STATE_DSP_CAP 17       // QXDEV_DSP_ENCODECAP
#define QXDEV_STATE_TYPE_TEXT 20     // device type text, QXDEV_TYPE_TEXT_LEN bytes
// Ability type of QXNet_QueryDevAbility.
#define QXDEV_ABILITY_ENABLE 26      // QX_DEV_ENABLE_INFO

extern "C" {

// Library
BOOL QXNET_CALL QXNet_Init(QXNetDisconnectCallback cbDisconnect, void* user);                 // 1
void QXNET_CALL QXNet_Cleanup(void);                                                           // 2
void QXNET_CALL QXNet_SetAutoReconnect(QXNetReconnectCallback cbReconnect, void* user);      // 127
void QXNET_CALL QXNet_SetNetworkParam(const QXNET_PARAM* param);                              // 133
DWORD QXNET_CALL QXNet_GetLastError(void);                                                     // 90

// Login
LONG QXNET_CALL QXNet_Login(const char* ip, WORD port, const char* user, const char* password,
                            QXNET_DEVICEINFO* info, int* error);                               // 5
LONG QXNET_CALL QXNet_LoginWithMode(const char* ip, WORD port, const char* user, const char* password,
                                    int mode, void* reserved, QXNET_DEVICEINFO_EX* info,
                                    int* error);                                               // 557
BOOL QXNET_CALL QXNet_Logout(LONG loginId);                                                    // 6

// Configuration
BOOL QXNET_CALL QXNet_GetConfigByName(LONG loginId, const char* name, int channel, char* buffer,
                                      DWORD bufferSize, int* error, int waitMs);               // 161
BOOL QXNET_CALL QXNet_SetConfigByName(LONG loginId, const char* name, int channel, const char* text,
                                      DWORD textSize, int* error, int* restart, int waitMs);   // 162
BOOL QXNET_CALL QXNet_GetConfigByType(LONG loginId, DWORD type, int channel, void* record,
                                      DWORD size, int waitMs, void* reserved);                  // 615
BOOL QXNET_CALL QXNet_SetConfigByType(LONG loginId, DWORD type, int channel, void* record,
                                      DWORD size, int waitMs, int* restart, void* reserved);    // 616
BOOL QXNET_CALL QXNet_GetDevConfig(LONG loginId, DWORD command, LONG channel, void* out,
                                   DWORD outSize, DWORD* returned, int waitMs);                // 72
BOOL QXNET_CALL QXNet_SetDevConfig(LONG loginId, DWORD command, LONG channel, void* in,
                                   DWORD inSize, int waitMs);                                  // 73
BOOL QXNET_CALL QXNet_QueryDevState(LONG loginId, int type, char* buffer, int bufferSize,
                                    int* returned, int waitMs);                                // 83
// type QXDEV_STATE_EX_AUDIO_ENCODE: in tagNET_IN_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO, out
// tagNET_OUT_GET_REMOTE_CHANNEL_AUDIO_ENCODEINFO, both with their size set; reserved 0.
// type QXDEV_STATE_EX_CAMERA: in tagNET_IN_GET_CAMERA_STATEINFO (flag 1), out
// tagNET_OUT_GET_CAMERA_STATEINFO with capacity and entry array; fills entries 0 ..
// min(capacity, channels) - 1 by channel and nValidNum. Entries are untouched on failure.
// Other types fail with QXNET_ERR_NOT_SUPPORTED.
BOOL QXNET_CALL QXNet_QueryDevStateEx(LONG loginId, int type, void* in, void* out, void* reserved,
                                      int waitMs);                                             // 429
BOOL QXNET_CALL QXNet_QueryDevAbility(LONG loginId, int type, char* buffer, int bufferSize,
                                      int* returned, int waitMs);                              // 56
// A JSON request {"method", "params"} ("configManager.getConfig" / "configManager.setConfig"
// of "Encode" by "channel", "configManager.getDefault" of "VideoColor" by "channel"); the
// answer's JSON text, terminated, into answer. Fails when
// the request is no JSON object, names an unknown method, or the answer does not fit.
BOOL QXNET_CALL QXNet_TransmitJson(LONG loginId, const char* request, DWORD requestLen, char* answer,
                                   DWORD answerSize, void* reserved, int waitMs);              // 181

// Device control. A reboot answers first, then the device drops its sessions and is off
// line for a while (the disconnect and reconnect callbacks follow as for any drop).
// QXNet_ResetSystem: in and out QXNET_RESET_SYSTEM_PARAM (dwSize 4); the device's
// configuration goes back to its factory values, accounts and network settings stay.
// QXNet_ControlDevice: only QXNET_CTRL_RESTORE_DEFAULT, param an int (-1: everything),
// which recorders take and other devices refuse (QXNET_ERR_NOT_SUPPORTED).
struct QXNET_RESET_SYSTEM_PARAM {
  DWORD dwSize;  // 0: 4
};
#define QXNET_CTRL_RESTORE_DEFAULT 110
BOOL QXNET_CALL QXNet_RebootDev(LONG loginId);                                                 // 79
BOOL QXNET_CALL QXNet_ResetSystem(LONG loginId, const void* in, void* out, int waitMs);        // 719
BOOL QXNET_CALL QXNet_ControlDevice(LONG loginId, int type, void* param, int waitMs);          // 102
BOOL QXNET_CALL QXNet_CloseTransferHandle(LONG handle);                                        // 129

// Users and passwords. info: QXNET_USER_MANAGE_INFO (Ex: QXNET_USER_MANAGE_INFO_EX); users:
// QXNET_USER_INFO (Ex: QXNET_USER_INFO_EX); only QXNET_USER_OP_MODIFY_PASSWORD is an operation.
BOOL QXNET_CALL QXNet_QueryUserInfo(LONG loginId, void* info, int waitMs);                     // 124
BOOL QXNET_CALL QXNet_OperateUserInfo(LONG loginId, int type, void* newUser, void* oldUser,
                                      int waitMs);                                             // 125
BOOL QXNET_CALL QXNet_QueryUserInfoEx(LONG loginId, void* info, void* reserved, int waitMs);    // 215
BOOL QXNET_CALL QXNet_OperateUserInfoEx(LONG loginId, int type, void* newUser, void* oldUser,
                                        void* reserved, int waitMs);                           // 216
// in: QXNET_IN_RECORD_FILE_PASSWORD, out: QXNET_OUT_RECORD_FILE_PASSWORD; a file the
// device does not know fails the call.
BOOL QXNET_CALL QXNet_GetRecordFilePassword(LONG loginId, const void* in, void* out, int waitMs);  // 874

// Search and network set-up without login
LONG QXNET_CALL QXNet_StartSearchByNic(const QXNET_IN_STARTSERACH_DEVICE* in,
                                       QXNET_OUT_STARTSERACH_DEVICE* out);                     // 987
BOOL QXNET_CALL QXNet_StopSearch(LONG searchHandle);                                           // 214
BOOL QXNET_CALL QXNet_SearchByIpList(const QXNET_IPLIST_BLOCK* block, QXNetSearchIpListCallback cb,
                                     void* user, const char* localIp, DWORD waitMs);           // 228
// Stoppable IP-list searches (this library's own, no ordinal). QXNet_CreateSearchStop gives
// a stop handle (0 on failure); QXNet_SearchByIpListStoppable searches as QXNet_SearchByIpList
// does and also ends at once when QXNet_SignalSearchStop is called on its handle, from any
// thread: it then fails with QXNET_ERR_SEARCH_STOPPED, after at most the one callback it
// was starting (none after it has returned). A signal stays: a search started on a signalled
// handle returns at once, and many searches may share one handle. A handle is released
// with QXNet_ReleaseSearchStop; searches still using it keep it until they return.
// QXNet_Cleanup signals every handle.
LONG QXNET_CALL QXNet_CreateSearchStop(void);
BOOL QXNET_CALL QXNet_SignalSearchStop(LONG stop);
BOOL QXNET_CALL QXNet_ReleaseSearchStop(LONG stop);
BOOL QXNET_CALL QXNet_SearchByIpListStoppable(const QXNET_IPLIST_BLOCK* block, QXNetSearchIpListCallback cb, void* user,
                                              const char* localIp, DWORD waitMs, LONG stop);
BOOL QXNET_CALL QXNet_ModifyNetByMulticast(const QXNET_IN_MODIFY_NET* in, QXNET_OUT_MODIFY_NET* out,
                                           DWORD waitMs);                                      // 988

// Initialisation and password reset (no login; the device is named by its MAC)
BOOL QXNET_CALL QXNet_InitDevAccount(const tagNET_IN_INIT_DEVICE_ACCOUNT* in, QXNET_OUT_SIZE_ONLY* out,
                                     DWORD waitMs, const char* localIp);                      // 669
BOOL QXNET_CALL QXNet_SetInitParams(const DEVICE_INIT_PARAMS* in, QXNET_OUT_SIZE_ONLY* out,
                                    DWORD waitMs, const char* localIp);                       // 731
BOOL QXNET_CALL QXNet_GetPwdResetDescription(const QXNET_IN_DESCRIPTION_FOR_RESET_PWD* in,
                                             tagNET_OUT_DESCRIPTION_FOR_RESET_PWD* out, DWORD waitMs,
                                             const char* localIp);                            // 670
BOOL QXNET_CALL QXNet_CheckSecurityCode(const QXNET_IN_CHECK_SECURITY_CODE* in, QXNET_OUT_SIZE_ONLY* out,
                                        DWORD waitMs, const char* localIp);                   // 672
BOOL QXNET_CALL QXNet_ResetPassword(const QXNET_IN_RESET_PWD* in, QXNET_OUT_SIZE_ONLY* out, DWORD waitMs,
                                    const char* localIp);                                     // 671

// Certificates. ExportCertRequest: QXNET_IN_CERT_REQUEST / QXNET_OUT_CERT_REQUEST;
// ImportCertificate: QXNET_IN_IMPORT_CERT / QXNET_OUT_IMPORT_CERT; ImportCRL:
// QXNET_IN_IMPORT_CRL / QXNET_OUT_IMPORT_CRL (sizes set by the caller).
BOOL QXNET_CALL QXNet_ExportCertRequest(LONG loginId, const void* in, void* out, int waitMs);   // 980
BOOL QXNET_CALL QXNet_ImportCertificate(LONG loginId, const void* in, void* out, int waitMs);   // 981
BOOL QXNET_CALL QXNet_ImportCRL(LONG loginId, const void* in, void* out, int waitMs);           // 982
// in: QXNET_IN_CERT_STATE, out: QXNET_OUT_CERT_STATE (sizes set by the caller).
BOOL QXNET_CALL QXNet_QueryCertState(LONG loginId, const void* in, void* out, int waitMs);      // 983

// Firmware. type: QXNET_UPGRADE_TYPE_FIRMWARE; file: UTF-8 path of the image (at most
// INT_MAX bytes, not empty). Upgrade handles are never 0 or 1.
#define QXNET_UPGRADE_TYPE_FIRMWARE 1
LONG QXNET_CALL QXNet_StartUpgrade(LONG loginId, int type, const char* file, QXNetUpgradeCallback cb,
                                   void* user);                                                // 121
BOOL QXNET_CALL QXNet_SendUpgrade(LONG upgradeHandle);                                        // 49
BOOL QXNET_CALL QXNet_StopUpgrade(LONG upgradeHandle);                                        // 50
// Cloud update: QXNET_IN_UPGRADE_INFO / QXNET_OUT_UPGRADE_INFO (sizes set by the caller;
// entry 0 filled, nEntries 1), tagNET_IN_CLOUD_UPGRADER_CHECK /
// tagNET_OUT_CLOUD_UPGRADER_CHECK (sizes set by the caller; the check goes to UpdateUrl,
// http or https, and waits waitMs in all: a time-out fails with QXNET_ERR_NETWORK, refused
// credentials with QXNET_ERR_NOT_AUTHORIZED, an unreachable or untrusted service with
// QXNET_ERR_CONNECT_HOST, a wrong answer with QXNET_ERR_RETURN_DATA, another scheme with
// QXNET_ERR_NOT_SUPPORTED), QXNET_IN_DOWNLOAD_FILE / QXNET_OUT_DOWNLOAD_FILE (sizes set by
// the caller). StartDownloadFile fetches szUrl (http or https, the check's rules) on a
// library thread into a temporary name beside szSavePath (UTF-8), renamed to it only when
// complete; it returns the download handle (never 0 or 1), or 0 without any callback for a
// malformed record, another scheme or a save path that cannot be written. Callbacks: 3 with
// the percent once per change, then 1 when the file is in place; 4 when a write found no
// space or the announced size exceeds the folder's free space, 5 when the transfer broke
// or the package passed 4 GiB (announced or not), 6 when the service answered any status
// but 200 (redirects are not followed); the partial file is removed in each. StopDownloadFile: TRUE for a known handle (also a finished one),
// FALSE for an unknown one; after it returns no callback of the download runs and its
// partial file is gone.
BOOL QXNET_CALL QXNet_GetDevUpgradeInfo(LONG loginId, const void* in, void* out, int waitMs);   // 747
BOOL QXNET_CALL QXNet_CloudUpgradeCheck(const void* in, void* out, int waitMs);               // 745
LONG QXNET_CALL QXNet_StartDownloadFile(const void* in, void* out);                           // 746
BOOL QXNET_CALL QXNet_StopDownloadFile(LONG downloadHandle);                                  // 748
// The devices behind a recorder with the firmware each runs now (out:
// QXNET_OUT_REMOTE_UPGRADE_INFO); the first nMaxNum of them are filled, texts in code page
// 936 whole (an answer whose text does not fit fails). A device with nothing behind it
// answers none. Not one of the numbered operations.
BOOL QXNET_CALL QXNet_GetRemoteUpgradeInfo(LONG loginId, void* out, int waitMs);

// Live video. StartRealPlay plays a channel of a login (stream type 0: main stream) into
// the window (a native window handle; NULL: no picture, data and focus texts only) and
// returns the play handle, 0 on failure. The play feeds qxplay's port 0 while it is the
// latest one; it ends with StopRealPlay, the logout of its login or QXNet_Cleanup. After
// StopRealPlay returns nothing more is drawn and no callback of the play runs.
// SetRealDataCallBack hands the play's raw stream to cb on the play's thread: dataType
// QXNET_REAL_PICTURE (a JPEG picture) or QXNET_REAL_TEXT (a JSON text, not terminated),
// each only when its bit (1 << dataType) is in flag (31: all); cb NULL clears it, and no
// call runs after the clearing call returns.
#define QXNET_REAL_PICTURE 0u
#define QXNET_REAL_TEXT 1u
LONG QXNET_CALL QXNet_StartRealPlay(LONG loginId, int channel, HWND window, int streamType);   // 11
BOOL QXNET_CALL QXNet_StopRealPlay(LONG realHandle);                                          // 12
BOOL QXNET_CALL QXNet_SetRealDataCallBack(LONG realHandle, QXNetRealDataCallback cb, void* user,
                                          DWORD flag);                                          // 81
BOOL QXNET_CALL QXNet_QueryStreamParam(LONG loginId, const void* in, void* out, int waitMs);    // 869

// https of the cloud check: the peer is verified against this CA file (PEM) alone; NULL or
// "" (the default): against the system's CA store. Not one of the numbered operations.
void QXNET_CALL QXNet_SetCloudCaFile(const char* path);

// For tests: the last block given to QXNet_SetNetworkParam, byte for byte (zeros before
// the first). Not one of the numbered operations.
void QXNET_CALL QXNetTest_LastNetworkParam(QXNET_PARAM* out);

}  // extern "C"
