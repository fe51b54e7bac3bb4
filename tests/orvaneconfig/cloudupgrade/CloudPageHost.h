// The program around the cloud page in its offscreen tests: notes every module stop, cloud
// notice (text and kind, answered with noticeAnswer) and result dialog, and hands the page
// the device list logic a test sets.
#pragma once

#include <QString>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CloudUpgradeEventImp.h"

namespace cloudtest {

class CloudPageHost : public ICloudUpgradeHost {
public:
    CSFDialog* GetMainWnd() const override { return nullptr; }
    void OnModuleStopped(int module) override { stopped.push_back(module); }
    std::shared_ptr<CDeviceListUILogic> GetDeviceListUILogic() const override { return logic; }
    int CheckNotice(const wchar_t* text, int kind) override
    {
        EXPECT_EQ(kind, 1) << "the page asks only the cloud's notice";
        notices.push_back(QString::fromWCharArray(text).toStdString() + "|" + std::to_string(kind));
        return noticeAnswer;
    }
    void ShowOperateResultText(const char* ip, std::wstring operation, std::wstring result) override
    {
        results.push_back(std::string(ip) + "|" + QString::fromStdWString(operation).toStdString() + "|"
                          + QString::fromStdWString(result).toStdString());
    }

    std::shared_ptr<CDeviceListUILogic> logic;
    std::vector<std::string> notices;
    int noticeAnswer = 1;
    std::vector<int> stopped;
    std::vector<std::string> results;
};

} // namespace cloudtest
