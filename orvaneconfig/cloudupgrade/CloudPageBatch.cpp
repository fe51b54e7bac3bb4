// The download and upgrade batches, the row operations the scheduler calls, and the
// remote rows under a recorder.
#include "CloudUpgradeEventImp.h"

#include "CloudUpgradeUILogic.h"
#include "SFListTree.h"

void CCloudUpgradeEventImp::StartBatchDownload() {}

void CCloudUpgradeEventImp::StartBatchUpgrade() {}

void CCloudUpgradeEventImp::OnDownloadResult(int, bool) {}

void CCloudUpgradeEventImp::EndDownloadBatch(bool) {}

void CCloudUpgradeEventImp::SetRowDownloading(int) {}

void CCloudUpgradeEventImp::SetRowProgress(int row, int percent, int controlId)
{
    if (m_pList)
        m_pList->SetProgress(row, percent, unsigned(controlId));
}

void CCloudUpgradeEventImp::EnableRowButton(int row, int controlId, bool enable)
{
    if (m_pList)
        m_pList->SetBtnEnable(row, controlId, enable);
}

void CCloudUpgradeEventImp::SetRowUpgrading(int) {}

void CCloudUpgradeEventImp::EnableRowButtons(int, bool, bool) {}

void CCloudUpgradeEventImp::ResetRowOperation(int, bool) {}

void CCloudUpgradeEventImp::EndUpgradeBatch(bool) {}

void CCloudUpgradeEventImp::HideAllUpgradeProgress() {}

void CCloudUpgradeEventImp::StartRemoteCheck(strudevice* device, std::string recorderMac, int row)
{
    if (m_pCloudUILogic && device)
        m_pCloudUILogic->RemoteUpgraderCheck(device, std::move(recorderMac), row);
}

void CCloudUpgradeEventImp::RemoteCheckResult(std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK>, int, std::string,
                                              std::string, int)
{
}

void CCloudUpgradeEventImp::CollapseAllRemoteRows() {}

void CCloudUpgradeEventImp::LinkSameFileDownloads() {}

void CCloudUpgradeEventImp::LinkSameDeviceUpgrades() {}

void CCloudUpgradeEventImp::RestoreRowState(DEVICE_INFO*) {}

void CCloudUpgradeEventImp::CollapseRemoteRows(int, int) {}
