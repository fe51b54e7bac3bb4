// The worker of template application: one job per device on the SDK loop (login, channel
// count, camera states, the enabled groups of the template file on every connected channel,
// logout), each step reported to the batch driver on the UI loop. A stop is looked at
// before every device call, and a device that let a call time out is asked nothing more.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TemplateInfo.h"
#include "qxnetsdk.h"

class CTemplateConfigUILogic;
class CTemplateXmlReader;

class CTemplateConfigLogic {
public:
    // Waits of a job, in milliseconds. The program keeps these values; tests shorten them.
    struct Waits {
        int attributesMs = 15000; // system attributes (channel count)
        int cameraStatesMs = 1000; // camera state of every channel
        int clockMs = 5000; // device clock, for the day window
        int recordMs = 5000; // each read and write of a record by type
        int encodeReadMs = 3000; // "Encode" read of a channel
        int encodeWriteMs = 8000; // "Encode" write of a channel
    };
    static Waits& JobWaits();

    static constexpr int kDefaultPort = 37777;
    // Devices reached through the P2P service: its local port on this address, login mode 19.
    static const char* const kProxyAddress;
    static constexpr int kProxyLoginMode = 19;
    static constexpr int kJsonBufferSize = 10240;

    explicit CTemplateConfigLogic(const std::shared_ptr<CTemplateConfigUILogic>& owner);

    // UI thread, before the jobs of a batch are queued.
    void SetTemplatePath(std::string path);
    // UI thread, as a batch starts: the template file is read once for the batch (by its
    // first job, on the SDK loop) and a stop of an earlier batch no longer holds.
    void BeginBatch();
    // UI thread: the running job asks its device nothing more (it ends after the call in
    // progress), and jobs still queued end without a login. What they did not apply is
    // reported failed.
    void RequestStop();

    // One device's job. jobId names the job in the driver; every report carries it back,
    // so devices with equal address and MAC texts stay apart.
    void Task_StartConfig(std::string ip, std::string user, std::string password, int port, std::string mac, int p2p,
                          int jobId);
    void Task_Stop();

    // Channels of the running job's device, at least 1 once it has logged in.
    int ChannelCount() const { return m_nChannelNum; }

private:
    enum Group { GROUP_COLOR, GROUP_BLC, GROUP_DAYNIGHT, GROUP_FILEMANAGE, GROUP_ENCODE, GROUP_COUNT };
    struct Job {
        long handle;
        std::string ip, mac;
        int jobId;
        // A call timed out (or the connection broke): the device is asked nothing more.
        bool gone = false;
    };
    // What the template applies: each group's switch, whether its values are ones the forms
    // can hold, and the records of the by-type groups.
    struct Plan {
        bool applies[GROUP_COUNT] = {};
        bool allowed[GROUP_COUNT] = {};
        tagTEMPLATECOLOR color = {};
        tagTEMPLATEBLC blc = {};
        tagTEMPLATEDAYNIGHT dayNight = {};
        tagTEMPLATEFILEMANAGE fileManage = {};
    };
    template <class Method, class... Args> void PostBack(const char* caller, const char* target, Method method, Args... args);

    // The batch's template, read on the first call of a batch.
    std::shared_ptr<CTemplateXmlReader> BatchTemplate();
    static Plan PlanOf(CTemplateXmlReader& reader);
    // Whether the job may make its next device call.
    bool MayCall(const Job& job) const;
    // After a failed call: a time-out or a broken connection ends the device's part.
    static void NoteFailure(Job& job);
    void ApplyTemplate(Job& job, CTemplateXmlReader& reader);
    void ReportFailed(const Job& job, Group group, int channel);
    // Every group from this one on that the plan applies: not done, reported failed.
    void ReportRestFailed(const Job& job, const Plan& plan, int from);

    void ReadChannelCount(Job& job);
    void ReadCameraStates(Job& job);
    // Whether the running job's camera states leave this channel out.
    bool SkipChannel(int channel) const;
    int ProfileIndex(Job& job, const tagTEMPLATEFILEMANAGE& fileManage);
    // A file that is no template: nothing is sent, every group reported failed on channel 0.
    void ReportTemplateUnreadable(const Job& job);

    // Read, change, write back one record type on every connected channel; fill writes the
    // template's values into the record read. The group setters and the encode group return
    // false when the job left the group unfinished (a stop, or the device gone).
    template <class Record, class Fill, class Handler>
    bool ApplyRecord(Job& job, int type, int profile, Fill fill, Handler handler, const char* caller,
                     const char* target);
    bool SetVideoColor(Job& job, const tagTEMPLATECOLOR& color);
    bool SetBLCMode(Job& job, const tagTEMPLATEBLC& blc);
    bool SetDayNightMode(Job& job, const tagTEMPLATEDAYNIGHT& dayNight);
    bool SetFileManage(Job& job, const tagTEMPLATEFILEMANAGE& fileManage);
    bool Code_Config(Job& job, CTemplateXmlReader& reader);
    // The "Encode" group on one channel: 1 when the device took the merged table, 0 when
    // not, -1 when the job stopped before the write.
    int ConfigEncodeChannel(Job& job, CTemplateXmlReader& reader, int channel, char* answer);

    std::weak_ptr<CTemplateConfigUILogic> m_pOwner;
    std::mutex m_pathMutex; // the path and the batch number are set on the UI thread
    std::string m_strTemplatePath;
    unsigned m_nBatch = 0;
    std::atomic<bool> m_bStop{false};
    // The SDK loop's copy of the batch's template.
    std::shared_ptr<CTemplateXmlReader> m_pReader;
    unsigned m_nReaderBatch = 0;
    int m_nChannelNum = 0;
    std::vector<NET_CAMERA_STATE_INFO> m_cameraStates; // empty: no states, every channel
    bool m_haveCameraStates = false;
};
