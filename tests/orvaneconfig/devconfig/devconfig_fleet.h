// What the configuration page's fleet suite and demo share: a host that hands the page its
// UI logic and records module reports, and the found-device record of an emulated device.
#pragma once

#include <QApplication>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>
#include <json/json.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CodeVideoCfgEventImp.h"
#include "DevConfigEventImp.h"
#include "DevConfigHost.h"
#include "DevTreeEventImp.h"
#include "LoginUILogic.h"
#include "common/DeviceInfo.h"
#include "devemu/emulator.h"

namespace devcfgtest {

class FleetHost : public IDevConfigHost {
public:
    CSFDialog* GetMainWnd() const override { return nullptr; }
    void OnModuleStopped(int module) override { stopped.push_back(module); }
    std::shared_ptr<CLoginUILogic> GetLoginUILogic() const override { return logic; }
    std::shared_ptr<CDevConfigEventImp> GetDevConfigEventImp() const override { return page; }
    CSFRect GetPageRect() const override { return CSFRect(0, 0, 930, 616); }
    void ShowToolBars(bool show) override { toolBars.push_back(show); }
    std::vector<bool> toolBars;
    std::shared_ptr<CLoginUILogic> logic;
    std::shared_ptr<CDevConfigEventImp> page;
    std::vector<int> stopped;
};

// The host's UI logic and configuration page, the page shown at the host's 930 x 616 with
// the encode page's live video window given to the logic.
inline void MakeShownPage(const std::shared_ptr<FleetHost>& host)
{
    host->logic = CLoginUILogic::Create(host);
    host->page = CDevConfigEventImp::Create(host);
    host->logic->SetVideoWindow(host->page->GetCodeVideoCfg()->GetVideoWindow());
    host->page->GetView()->MoveWindow(0, 0, 930, 616);
    if (QWidget* view = dynamic_cast<QWidget*>(host->page->GetView()))
        view->show();
    host->page->OnSize(0, 930, 616);
}

// Double-clicks the device with this IP in the page's tree, as the user opens it; false when
// the tree does not list it exactly once.
inline bool DoubleClickDevice(CDevConfigEventImp& page, const std::string& ip)
{
    auto* tree = dynamic_cast<QTreeWidget*>(page.GetDevTree()->GetTreeCtrl());
    if (!tree)
        return false;
    tree->expandAll();
    QApplication::processEvents();
    const QList<QTreeWidgetItem*> found
        = tree->findItems(QString::fromStdString(ip), Qt::MatchExactly | Qt::MatchRecursive);
    if (found.size() != 1)
        return false;
    const QRect row = tree->visualItemRect(found.front());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(row.left() + 40, row.center().y()));
    return true;
}

// The record a search makes of emulated device d, with the account "admin" / password.
inline DEVICE_INFO_PTR FleetRecord(const Json::Value& d, const char* password)
{
    DEVICE_INFO_PTR r = NewDeviceInfo();
    DEVICE_SEARCH_INFO& s = r->stuSearchInfo;
    s.iIPVersion = 4;
    std::strncpy(s.szIP, d["ip"].asCString(), sizeof s.szIP - 1);
    s.nPort = d["port"].asInt();
    std::strncpy(s.szMac, d["mac"].asCString(), sizeof s.szMac - 1);
    std::strncpy(s.szDeviceType, d["kind"].asCString(), sizeof s.szDeviceType - 1);
    std::strncpy(r->szUserName, "admin", sizeof r->szUserName - 1);
    std::strncpy(r->szPassword, password, sizeof r->szPassword - 1);
    return r;
}

// The emulator's log entries of one device, in order.
inline std::vector<Json::Value> DeviceLog(devemu::Emulator& emu, int device)
{
    Json::Value ask;
    ask["cmd"] = "log";
    ask["device"] = device;
    const Json::Value log = emu.Control(ask);
    return std::vector<Json::Value>(log["entries"].begin(), log["entries"].end());
}

} // namespace devcfgtest
