// The offline package: export of the ticked rows and import of a package.
#include "CloudUpgradeEventImp.h"

#include "search/DeviceListUILogic.h"

int CCloudUpgradeEventImp::UnpackPackage(const std::string&)
{
    return 0;
}

void CCloudUpgradeEventImp::ReadExcelEx(std::wstring, CloudCheckMap&, RemoteDeviceMap&)
{
    // The import's own work posts this to the helper loop and lists what it read; until
    // then nothing is read and the import ends here.
    if (std::shared_ptr<CDeviceListUILogic> logic = ListLogic())
        logic->SetImporting(false);
}

void CCloudUpgradeEventImp::Task_SaveInfo(std::string)
{
    // The export's own work writes the package here; the wait box ends with it.
    HideWaitBox();
}
