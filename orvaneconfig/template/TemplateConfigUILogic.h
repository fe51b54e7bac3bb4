// The UI-loop side of template application: the job list, at most five jobs queued on
// the SDK loop, each end report posting the next, the result flags per device, and the
// end of the batch.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CTemplateConfigLogic;

// Flags of a job's result block (four flags per 32-bit word, see SetBitFlagOn).
enum TEMPLATE_APPLY_FLAG {
    TEMPLATE_APPLY_NORESULT = 0,
    TEMPLATE_APPLY_SUCCESS = 1,
    TEMPLATE_APPLY_LOGIN_FAILED = 2,
    TEMPLATE_APPLY_VIDEOCOLOR_FAILED = 3,
    TEMPLATE_APPLY_BLCMODE_FAILED = 4,
    TEMPLATE_APPLY_DAYNIGHT_FAILED = 5,
    TEMPLATE_APPLY_ENCODE_FAILED = 6,
    TEMPLATE_APPLY_FILEMANAGE_FAILED = 14,
};

// The result block, copied by value between the driver and the screens.
using TemplateResultFlags = std::array<uint32_t, 32>;

// One device of a batch.
struct TEMPLATE_CONFIG_INFO {
    int nPort = 0; // 0: the worker uses 37777
    std::string strIp;
    std::string strMac;
    std::string strUser;
    std::string strPassword;
    int lLoginHandle = 0;
    int bFinished = 0;
    int nStatus = 0;
    int bP2P = 0;
    int hTreeItem = 0;
    int lTransferHandle = 0;
    TemplateResultFlags dwResultFlags = {};
    int nJobId = 0; // set when posted, unique across batches; 0 before
    int bEnded = 0; // the job's end report has come (bFinished is also set by failures)
};

// What the driver needs of the application tab and its progress dialog.
class ITemplateApplyOwner {
public:
    virtual ~ITemplateApplyOwner() = default;
    // A job has ended: its device item shows the ok or error icon of these flags.
    virtual void SetDeviceResultIcon(int treeItem, TemplateResultFlags flags) = 0;
    virtual void SetApplyProgress(int position) = 0;
    // The batch is over: the progress dialog closes.
    virtual void CloseApplyDialog() = 0;
};

class CTemplateConfigUILogic : public std::enable_shared_from_this<CTemplateConfigUILogic> {
public:
    static constexpr int kMaxQueued = 5;

    static std::shared_ptr<CTemplateConfigUILogic> Create(const std::shared_ptr<ITemplateApplyOwner>& owner);
    explicit CTemplateConfigUILogic(const std::shared_ptr<ITemplateApplyOwner>& owner);
    int Init();

    void ClearJobs();
    void AddJob(int port, const char* ip, std::string user, std::string password, const char* mac, int treeItem,
                int p2p);
    // Kept here; the worker has no use for it.
    void SetApplyMode(int mode) { m_nApplyMode = mode; }
    int GetApplyMode() const { return m_nApplyMode; }
    void SetTemplatePath(std::string path);
    int IsBusy() const { return m_bBusy; }
    void StartConfig();
    void ConfigNext();
    int Stop();
    // The result block of the first job of this tree item; flag 0 alone when there is none.
    TemplateResultFlags GetResult(int treeItem) const;

    const std::vector<std::shared_ptr<TEMPLATE_CONFIG_INFO>>& Jobs() const { return m_vecJobs; }
    int FinishedCount() const { return m_nFinished; }
    int PostedCount() const { return m_nNextJob; }
    std::shared_ptr<CTemplateConfigLogic> Worker() const { return m_pLogic; }

    // Reports of the worker, on the UI loop. jobId names the job; a report naming no job
    // of the list (an earlier batch's, or one whose address and MAC differ) is ignored.
    void Task_Login_Ret(std::string ip, std::string mac, long handle, int jobId);
    void Task_SetVideoColor_Ret(std::string ip, std::string mac, int channel, int result, int jobId);
    void Task_SetBLCMode_Ret(std::string ip, std::string mac, int channel, int result, int jobId);
    void Task_SetDayNightMode_Ret(std::string ip, std::string mac, int channel, int result, int jobId);
    void Task_SetFileManage_Ret(std::string ip, std::string mac, int channel, int result, int jobId);
    void Task_CodeConfig_Ret(std::string ip, std::string mac, int channel, int result, int jobId);
    void Task_StartConfig_Ret(std::string ip, std::string mac, int jobId);
    void Task_Stop_Ret();

private:
    int FindJob(int jobId, const std::string& ip, const std::string& mac) const;
    void PostJob(int index, const char* caller);
    // A failure report: the job counts as finished, its flag is set and success cleared.
    void MarkFailed(const std::string& ip, const std::string& mac, int result, int jobId, unsigned flag);

    std::weak_ptr<ITemplateApplyOwner> m_wpOwner;
    std::shared_ptr<CTemplateConfigLogic> m_pLogic;
    int m_bStop = 0;
    int m_nNextJob = 0;
    int m_nFinished = 0;
    std::vector<std::shared_ptr<TEMPLATE_CONFIG_INFO>> m_vecJobs;
    int m_bBusy = 0;
    int m_nApplyMode = 0;
    std::string m_strTemplatePath;
    int m_nLastJobId = 0;
};
