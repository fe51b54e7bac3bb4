// The export worker: reads channel 0 of one device into a template record on the device
// loop (3) and reports to its screen on the UI loop (1).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "TemplateInfo.h"

struct AV_CFG_ChannelVideoColor;
struct tagCFG_VIDEO_IN_OPTIONS;

// What the worker asks of the export screen. Everything but SetExportedTemplate arrives as
// a task on loop 1, in this order: Task_Login_Ret, UpgradeProgress 1, 2, 3,
// Task_StartConfig_Ret. SetExportedTemplate is called directly on loop 3, between progress
// 2 and 3; the screen only keeps the pointer and reads it in Task_StartConfig_Ret.
class ITemplateLoadOwner {
public:
    virtual ~ITemplateLoadOwner() = default;
    // handle 0: the login failed.
    virtual void Task_Login_Ret(std::string address, std::string mac, long handle) = 0;
    virtual void UpgradeProgress(int step) = 0;
    virtual void SetExportedTemplate(std::shared_ptr<tagTEMPLATEINFO> record) = 0;
    // result nonzero: every read succeeded.
    virtual void Task_StartConfig_Ret(std::string address, std::string mac, int result) = 0;
};

// How long each device call may take, in milliseconds. The program uses these values;
// tests shorten them.
struct TemplateLoadWaits {
    int attributes = 15000; // device command 1
    int videoColor = 6000; // "VideoColor" by name
    int encode = 3000; // "Encode" through configManager.getConfig
    int videoInOptions = 3000; // "VideoInOptions" by name
    int switchMode = 5000; // type 1300 and the device clock (command 8)
};

class CTemplateLoadLogic {
public:
    static constexpr int ENCODE_ANSWER_SIZE = 10240;

    explicit CTemplateLoadLogic(std::weak_ptr<ITemplateLoadOwner> owner, TemplateLoadWaits waits = {});

    // UI thread: 0 before a job is posted, 1 when the user cancels it. The job looks at it
    // only between its reads.
    void SetStop(int value);

    // Loop 3: one export of channel 0. port 0 means 37777; viaProxy nonzero logs in at
    // "127.0.0.1" on port (the P2P service's local port).
    void Task_StartConfig(std::string address, std::string user, std::string password, std::string mac, int port,
                          int viaProxy);

    // The reads of a job; 1 on success, 0 on failure.
    int GetVideoColor(long login, int channel, std::shared_ptr<AV_CFG_ChannelVideoColor> record);
    int GetEncodeConfig(long login, int channel, char* answer);
    int GetVideoInOptions(long login, int channel, std::shared_ptr<tagCFG_VIDEO_IN_OPTIONS> record);

private:
    template <class Method, class... Args> void Post(const char* target, Method method, Args... args);

    std::atomic<int> m_nStop{0};
    std::weak_ptr<ITemplateLoadOwner> m_pOwner;
    TemplateLoadWaits m_waits;
};

// The encode group from a device's "configManager.getConfig" answer of "Encode" (JSON text
// of at most maxLength bytes, up to its terminator): MainFormat[0] and ExtraFormat[0] as
// the export takes them, both video standards from standard. A member that is missing or of
// another type reads as 0, false or "". 1 when the text is JSON, else 0 (the record then
// holds the standards and the defaults).
int TemplateEncodeFromAnswer(const char* text, size_t maxLength, int standard, tagTEMPLATEENCODE* encode);

// A device's colour mode (0 none, 1 Soft, 2 Standard, 3 Bright) as the template's colour
// mode (the forms' list: 0 Standard, 1 Soft, 2 Bright).
int TemplateColorModeOfDevice(int deviceMode);
