// The buttons of a row: DownLoad, Upgrade, the upgrade result, the check Result and Refresh.
#include "CloudUpgradeEventImp.h"

void CCloudUpgradeEventImp::OnButton(int, int) {}
