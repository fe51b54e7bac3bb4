// The upgrade page's IP header sort on a shown window: the list sorts its rows, then the
// page rebuilds them from its stored devices in address order, letting events through
// after each row. Against the list control's own sort of the same rows (a list with the
// same cells and row buttons whose parent does not rebuild). The password reset page's
// IP header sort (the same steps on its own rows) is measured beside them. Prints, per row count, the
// median total time of each side, their ratio, and the longest block of the GUI thread
// (gap between ticks of a 1 ms timer) during each, and the page side's CPU time (user and
// system of the process: on a loaded machine wall time mostly measures the others). Both
// sides run once unmeasured first.
//
//   bench_upgrade_sort [rows ...] [rounds=3]     (default rows 1000 5000)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "PwdResetEventImp.h"
#include "SFFactory.h"
#include "SFListTree.h"
#include "SFStyle.h"
#include "SFWindow.h"
#include "UpgradeEventImp.h"
#include "backend/SFQtProcess.h"
#include "common/DevTypeHelper.h"
#include "common/LangText.h"
#include "common/ListHelper.h"
#include "common/TextHelper.h"
#include "search/DeviceListUILogic.h"
#include "upgrade_page_bench.h"

namespace {

using upgradebench::BenchHost;
using upgradebench::Figures;
using upgradebench::FlushDeletes;
using upgradebench::Measure;
using upgradebench::Median;
using upgradebench::ShowAlone;

class PwdBenchHost : public IPwdResetHost {
public:
    CSFDialog* GetMainWnd() const override { return nullptr; }
    void OnModuleStopped(int) override {}
    std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() const override { return nullptr; }
    int CheckNotice(const wchar_t*, int) override { return 0; }
    void ShowOperateResultText(const char*, std::wstring, std::wstring) override {}
};

// Scattered addresses (several /24 networks), distinct MACs, mixed families.
std::vector<DEVICE_INFO_PTR> MakeDevices(int n)
{
    static const char* const types[] = {"IPC", "NVR", "DVR", "SD-DOME"};
    std::vector<DEVICE_INFO_PTR> v;
    for (int i = 0; i < n; ++i) {
        DEVICE_INFO_PTR d = NewDeviceInfo();
        DEVICE_SEARCH_INFO& r = d->stuSearchInfo;
        const int k = (i * 7919) % 65521;
        r.iIPVersion = 4;
        std::snprintf(r.szIP, sizeof r.szIP, "%d.%d.%d.%d", 9 + k % 3, 10 + (k / 3) % 90, (k / 270) % 250, 1 + k % 250);
        std::snprintf(r.szMac, sizeof r.szMac, "02:5a:00:%02x:%02x:%02x", (i >> 16) & 255, (i >> 8) & 255, i & 255);
        std::snprintf(r.szDeviceType, sizeof r.szDeviceType, "%s", types[i % 4]);
        std::snprintf(r.szDetailType, sizeof r.szDetailType, "DEMO-%d", i % 17);
        std::snprintf(r.szDevSoftVersion, sizeof r.szDevSoftVersion, "2.%d.0", i % 9);
        v.push_back(d);
    }
    return v;
}

// The same cells and row buttons as the page's rows, in a list whose parent does not rebuild.
void FillPlain(CSFListCtrl* list, const std::vector<DEVICE_INFO_PTR>& devices)
{
    list->DeleteAllItems();
    FlushDeletes();
    ImageButtonStyle buttons;
    const wchar_t* names[4] = {L"upgrade_n.png", L"upgrade_h.png", L"upgrade_p.png", L"upgrade_d.png"};
    for (int i = 0; i < 4; ++i)
        buttons[i] = names[i];
    for (const DEVICE_INFO_PTR& d : devices) {
        const DEVICE_SEARCH_INFO& r = d->stuSearchInfo;
        const int row = list->GetItemCount();
        list->InsertItem(row, L"");
        ImageRadioBox check = RowCheckImages();
        list->SetItemCheckWidget(row, 0, check);
        SetListItemInt(list, row, 1, row + 1);
        SetListItemTextA(list, row, 2, r.szDetailType);
        SetListItemTextA(list, row, 3, r.szIP);
        SetListItemTextA(list, row, 4, r.szDevSoftVersion);
        SetListItemText(list, row, 5, L"");
        if (const wchar_t* icon = GetDevFamilyIcon(GetDevFamily(r.szDeviceType)))
            list->SetItemIcon(row, 2, GetSkinPath(icon).c_str());
        list->AddOperateBtn(row, 6, L"Browse", 1102, buttons, 84, 23);
        list->AddOperateBtn(row, 7, L"Upgrade", 1103, buttons, 76, 23);
        list->SetItemShow(row, 7, 1113, false);
        list->SetTableItemColor(row);
        SetListItemTextA(list, row, 9, r.szMac);
    }
}

void FillPage(CUpgradeEventImp& page, const std::vector<DEVICE_INFO_PTR>& devices)
{
    page.ResetDeviceList();
    FlushDeletes();
    for (const DEVICE_INFO_PTR& d : devices) {
        page.AddDeviceInfo(d.get());
        page.InsertDevice(&d->stuSearchInfo, false);
    }
    QCoreApplication::processEvents();
}

void FillPwdPage(CPwdResetEventImp& page, const std::vector<DEVICE_INFO_PTR>& devices)
{
    page.ResetDeviceList();
    FlushDeletes();
    for (const DEVICE_INFO_PTR& d : devices) {
        page.AddDeviceInfo(d.get());
        page.InsertDevice(&d->stuSearchInfo, false, false);
    }
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    upgradebench::UseProgramSkin(app);
    int rounds = 3;
    const std::vector<int> counts = upgradebench::RowCounts(argc, argv, {1000, 5000}, rounds);

    auto host = std::make_shared<BenchHost>();
    std::shared_ptr<CUpgradeEventImp> page = CUpgradeEventImp::Create(host);
    ShowAlone(page->GetView());
    auto pwdHost = std::make_shared<PwdBenchHost>();
    std::shared_ptr<CPwdResetEventImp> pwd = CPwdResetEventImp::Create(pwdHost);
    ShowAlone(pwd->GetView());

    QWidget plainWindow;
    plainWindow.resize(1000, 700);
    CSFListCtrl* plain = CreateSFListCtrl(nullptr);
    plain->Create(0, RECT{0, 0, 984, 570}, &plainWindow, 1020, true);
    ListCtrlStyle style;
    InitDeviceListStyle(style, L"727272");
    plain->SetSkin(&style);
    ImageRadioBox header = RowCheckImages();
    plain->InsertColumnCheck(0, header);
    for (int c = 0; c < 10; ++c)
        plain->InsertColumn(c, (L"h" + std::to_wstring(c)).c_str(), c == 9 ? 1 : 0, -1, -1);
    plain->SetColumnHidden(8, true);
    for (int c : {2, 3, 4})
        plain->SetColumnSortEnable(c, 1);
    plain->SetHeaderSortEnable(1);
    plainWindow.show();
    QCoreApplication::processEvents();

    const int ipColumn = CUpgradeEventImp::COL_IP;
    // Warm-up of both sides.
    {
        const std::vector<DEVICE_INFO_PTR> devices = MakeDevices(300);
        FillPage(*page, devices);
        Measure([&] { page->GetListCtrl()->EmitHeadClickFun(ipColumn); });
        FillPlain(plain, devices);
        Measure([&] { plain->EmitHeadClickFun(ipColumn); });
        FillPwdPage(*pwd, devices);
        Measure([&] { pwd->GetListCtrl()->EmitHeadClickFun(CPwdResetEventImp::COL_IP); });
    }
    std::printf(
        "rows   | page sort+rebuild ms | cpu ms | longest block ms | list's own sort ms | longest block ms | ratio"
        " | password page ms | cpu ms | longest block ms | ratio\n");
    for (int n : counts) {
        const std::vector<DEVICE_INFO_PTR> devices = MakeDevices(n);
        std::vector<double> pageMs, pageCpu, pageBlock, plainMs, plainBlock, pwdMs, pwdCpu, pwdBlock;
        for (int round = 0; round < rounds; ++round) {
            FillPage(*page, devices);
            Figures a = Measure([&] { page->GetListCtrl()->EmitHeadClickFun(ipColumn); });
            if (page->GetListCtrl()->GetItemCount() != n || int(page->GetDevices().size()) != n)
                std::printf("!! the page lists %d rows, stores %zu devices\n", page->GetListCtrl()->GetItemCount(),
                            page->GetDevices().size());
            pageMs.push_back(a.totalMs);
            pageCpu.push_back(a.cpuMs);
            pageBlock.push_back(a.longestBlockMs);
            FillPlain(plain, devices);
            QCoreApplication::processEvents();
            Figures b = Measure([&] { plain->EmitHeadClickFun(ipColumn); });
            plainMs.push_back(b.totalMs);
            plainBlock.push_back(b.longestBlockMs);
            FillPwdPage(*pwd, devices);
            Figures c = Measure([&] { pwd->GetListCtrl()->EmitHeadClickFun(CPwdResetEventImp::COL_IP); });
            if (pwd->GetListCtrl()->GetItemCount() != n || int(pwd->GetDevices().size()) != n)
                std::printf("!! the password page lists %d rows, stores %zu devices\n",
                            pwd->GetListCtrl()->GetItemCount(), pwd->GetDevices().size());
            pwdMs.push_back(c.totalMs);
            pwdCpu.push_back(c.cpuMs);
            pwdBlock.push_back(c.longestBlockMs);
        }
        const double a = Median(pageMs), b = Median(plainMs);
        const double c = Median(pwdMs);
        std::printf("%6d | %20.1f | %6.0f | %16.1f | %18.1f | %16.1f | %5.1f | %16.1f | %6.0f | %16.1f | %5.1f\n", n, a,
                    Median(pageCpu), Median(pageBlock), b, Median(plainBlock), b > 0 ? a / b : 0.0, c, Median(pwdCpu),
                    Median(pwdBlock), b > 0 ? c / b : 0.0);
        std::fflush(stdout);
    }
    page.reset();
    pwd.reset();
    SFSetApplication(nullptr);
    return 0;
}
