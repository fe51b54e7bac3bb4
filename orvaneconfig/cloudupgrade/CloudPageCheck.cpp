// The check run's results on the rows and the header sort.
#include "CloudUpgradeEventImp.h"

#include "CloudUpgradeUILogic.h"
#include "SFListTree.h"

void CCloudUpgradeEventImp::OnHeaderSorted(int*, unsigned) {}

void CCloudUpgradeEventImp::CheckNewDevice(DEVICE_INFO*) {}

void CCloudUpgradeEventImp::OnCheckResult(std::shared_ptr<tagNET_IN_CLOUD_UPGRADER_CHECK>,
                                          std::shared_ptr<tagNET_OUT_CLOUD_UPGRADER_CHECK>, int, std::string,
                                          std::string, LONG, int)
{
    // Counted so that a run (and its stop's wait box) ends; the rows take the results
    // with the check's own work.
    --m_nChecksInFlight;
    ++m_nChecksDone;
    if (!m_pList || (m_pList->GetItemCount() != m_nChecksDone && m_nChecksInFlight != 0))
        return;
    EndCheckRun();
}

void CCloudUpgradeEventImp::EndCheckRun()
{
    m_nChecking = 0;
    SetOperateEnable(true);
    EnableHeaderSort(true);
    if (m_pCloudUILogic)
        m_pCloudUILogic->SetStopCheck(0);
    HideWaitBox();
}

void CCloudUpgradeEventImp::CheckWithAccount(std::string, std::string) {}
