/*
 * Stopping marks the logic stopped and posts the module-stopped report.
 */
#include "ModifyIPUILogic.h"

void CModifyIPUILogic::Stop()
{
    m_bStop = true;
    PostStandInModuleStopped(m_host, IPageHost::MODULE_MODIFY_IP, "CModifyIPUILogic::Stop");
}
