// What the cloud page's demo fixture hands a scene: the running frame and page, the fleet's
// and service's places, and the step helpers. A scene is a file cloud_demo_scene_<name>.cpp
// that registers itself with CloudDemoSceneAdd and runs after the search when
// "--scene <name>" is given.
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "../main/DemoKit.h"
#include "CloudModalAnswers.h"
#include "CloudStoredDevices.h"
#include "CloudUpgradeEventImp.h"
#include "common/DeviceInfo.h"

class CMainFrameEventImp;
class CDeviceListUILogic;
class CCloudUpgradeUILogic;
class CSFListCtrl;
class QWidget;
namespace cloudsvc {
class CloudService;
}

namespace clouddemo {

using Page = CCloudUpgradeEventImp;

// The answerer that prints and saves every box first.
class Answers : public cloudtest::ModalAnswers {
public:
    explicit Answers(demokit::Shots& shots) : ModalAnswers(150)
    {
        onBox = [&shots](QWidget* box, const std::string& labels) {
            std::printf("  box: %s\n", labels.c_str());
            shots(box);
        };
    }
};

// A folder under base whose whole path is n characters long.
inline std::string FolderOfLength(const std::string& base, size_t n)
{
    std::string path = base;
    while (path.size() < n) {
        path += "/";
        path += std::string(std::min<size_t>(n - path.size(), 100), 'd');
        mkdir(path.c_str(), 0700);
    }
    return path;
}

struct Context {
    demokit::Demo& demo;
    demokit::Shots& shots;
    Answers& answers;
    std::shared_ptr<CMainFrameEventImp> frame;
    std::shared_ptr<Page> page;
    std::shared_ptr<CDeviceListUILogic> list;
    std::shared_ptr<CCloudUpgradeUILogic> logic;
    CSFListCtrl* rows;
    QWidget* window;
    cloudsvc::CloudService& service; // not started with --running
    bool running;
    int stepMs;
    std::string downloads; // the "DownloadPath" folder
    std::string firmware; // an image the emulated devices take
    std::string packageUrl;
    // Prints what, waits a step and saves a picture.
    std::function<void(const char* what)> step;
    // A tool button's command run as a click runs it; returns once its boxes are answered.
    std::function<void(void (Page::*handler)(), const char* what)> press;
};

using Scene = std::function<void(Context&)>;

inline std::map<std::string, Scene>& Scenes()
{
    static std::map<std::string, Scene> scenes;
    return scenes;
}

struct SceneAdd {
    SceneAdd(const char* name, Scene scene) { Scenes()[name] = std::move(scene); }
};

} // namespace clouddemo
