// The record of one row of the GB28181 template workbook, shared with the batch
// configuration that applies it to devices. Texts are UTF-8, zero-terminated.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// One SIP platform server of a row.
struct GB28181_SERVER_INFO {
    int Enable;                 // 0 module off, 1 GB28181 access, 2 GB35114 access
    char SipSvrId[24];
    char Domain[128];
    char SipSvrIp[16];
    char DeviceId[24];
    char Password[24];
    uint16_t LocalSipPort;
    uint16_t SipSvrPort;
    int SipRegExpires;
    int RegInterval;
    int KeepAliveCircle;
    int MaxTimeoutTimes;
    char CivilCode[24];
    char IntervideoID[24];
    char ChannelId[24];         // video channel
    int ChannelAlarmLevel;
    char AlarmChannelId[24];    // alarm input
    int AlarmChannelAlarmLevel;
    char AudioOutPutChnId[24];
};

// One device row (columns B to AN; the IP of column A is the map key).
struct GB28181_TEMPLATE_INFO {
    bool AllEnable;
    GB28181_SERVER_INFO Server[2];   // server 1 (columns C-U), server 2 (columns V-AN)
};

// Template rows by the device's IP text (at most 15 bytes).
typedef std::map<std::string, GB28181_TEMPLATE_INFO> GB28181_TEMPLATE_MAP;
