// The worker of template application: one job per device on the SDK loop (login, channel
// count, camera states, the enabled groups of the template file on every connected channel,
// logout), each step reported to the batch driver on the UI loop.
#pragma once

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

    // One device's job. jobId names the job in the driver; every report carries it back,
    // so devices with equal address and MAC texts stay apart.
    void Task_StartConfig(std::string ip, std::string user, std::string password, int port, std::string mac, int p2p,
                          int jobId);
    void Task_Stop();

    // Channels of the running job's device, at least 1 once it has logged in.
    int ChannelCount() const { return m_nChannelNum; }

private:
    struct Job {
        long handle;
        std::string ip, mac;
        int jobId;
        std::string path; // template file of this job, read again by the encode group
    };
    template <class Method, class... Args> void PostBack(const char* caller, const char* target, Method method, Args... args);

    void ReadChannelCount(long handle);
    void ReadCameraStates(long handle);
    // Whether the running job's camera states leave this channel out.
    bool SkipChannel(int channel) const;
    int ProfileIndex(long handle, CTemplateXmlReader& reader, tagTEMPLATEFILEMANAGE& fileManage, bool& haveFileManage);
    // A file that is no template: nothing is sent, every group reported failed on channel 0.
    void ReportTemplateUnreadable(const Job& job);

    // Read, change, write back one record type on every connected channel; fill writes the
    // template's values into the record read.
    template <class Record, class Fill, class Handler>
    void ApplyRecord(const Job& job, int type, int profile, Fill fill, Handler handler, const char* caller,
                     const char* target);
    void SetVideoColor(const Job& job, const tagTEMPLATECOLOR& color);
    void SetBLCMode(const Job& job, const tagTEMPLATEBLC& blc);
    void SetDayNightMode(const Job& job, const tagTEMPLATEDAYNIGHT& dayNight);
    void SetFileManage(const Job& job, const tagTEMPLATEFILEMANAGE& fileManage);
    void Code_Config(const Job& job);
    // The "Encode" group on one channel: 1 when the device took the merged table.
    int ConfigEncodeChannel(const Job& job, CTemplateXmlReader& reader, int channel, char* answer);

    std::weak_ptr<CTemplateConfigUILogic> m_pOwner;
    std::mutex m_pathMutex; // the path is set on the UI thread, read by the jobs
    std::string m_strTemplatePath;
    int m_nChannelNum = 0;
    std::vector<NET_CAMERA_STATE_INFO> m_cameraStates; // empty: no states, every channel
    bool m_haveCameraStates = false;
};
