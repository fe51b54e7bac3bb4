// The program's start-up and shut-down around the Qt event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QStringList>

namespace LumivoBase {
class CSFMessageLoop;
class CSFThreadEx_Qt;
} // namespace LumivoBase

// Brings up every process-wide service in order, makes the main frame, runs the event
// loop until the main window has closed and shuts down; 0 after a normal run.
int OrvaneconfigMain(int argc, char* argv[]);

// How long the end of a run waits for the worker loops to finish the tasks they are running.
// A task still in a device call then is abandoned, not waited on for its minutes.
constexpr int kWorkerLoopsEndMs = 2000;

// The run's end is bounded: the process is gone at most kRunEndBoundMs after the close
// began (kRunEndLeastMs after the event loop, if that is later), whatever the windows',
// Qt's or the libraries' clean-up would still take then. The program's files are saved
// before the event loop ends, and a writer cut off midway leaves the old file.
constexpr int kRunEndBoundMs = 3000;
constexpr int kRunEndLeastMs = 1000;
// Before that, from the close's beginning, the event loop has this long to return: nothing
// opened after the end began (a chooser's answer, a question, a wait box) keeps the process.
// A close takes well under a second idle and up to about 3 s beside a CPU and I/O hog (its
// wait for the modules is 1.5 s at most); a close still short of the loop's end after three
// times that is held, not slow, and is cut like a run's end that overran (its files are
// saved whole or not at all).
constexpr int kEventLoopEndBoundMs = 10000;

// First in main: a language switch's new instance waits until the instance that started it
// has ended (CToolBarEventImp::kEarlierInstanceVariable), kEarlierInstanceWaitMs at most.
// One instance at a time: the old one may still be letting go of its work.
constexpr int kEarlierInstanceWaitMs = 10000;
void WaitForEarlierInstance();

// The run's end, after the event loop: every worker loop stops after the task it is
// running and is waited for, kWorkerLoopsEndMs at most. True when all have ended.
bool EndWorkerLoops();

// What main returns: code, once every worker loop has ended (EndWorkerLoops, if the run did
// not get to it), so the libraries' exit clean-up (OpenSSL's, Qt's, the device libraries')
// runs with no worker inside a task. A worker still running then (or a call of
// LumivoBase::RunUnlessProgramEnds not over, or a writer's staging folder still there)
// ends the process here by the cut, without that clean-up and without the folders; the
// program's own files are saved by then.
int LeaveProcess(int code);

// Runs body. An out-of-range, length or bad-weak-pointer exception escaping it is
// written to stderr and ends the run with kGuardedExitCode; others pass through.
constexpr int kGuardedExitCode = 3;
int RunGuarded(const std::function<int()>& body);

// Installs "<appDir>/qt_de.qm" as the Qt translation for language 1; any other
// language, or a file that does not load, installs nothing. True when installed.
bool InstallQtTranslation(const std::wstring& appDir, int langIndex);

// The screens are laid out for Tahoma, the narrow Windows UI font. Makes it the
// application font at the present size: the system's Tahoma when there is one, else
// the first of files that loads; otherwise the font stays as it is. True when set.
bool InstallAppFont(const QStringList& files);
// Where Debian's fonts-wine puts its Tahoma (metric-compatible with the Windows font).
QStringList DefaultTahomaFiles();

// Before the application object: how the program's windows are made.
void SetAppAttributes();
// The program's look, from the application folder: its style sheet, its font and its skin
// folder. The program's demos start with the same, so their windows are drawn alike.
void InstallAppLook(const std::wstring& appDir);

// The four message loops: the GUI loop of the calling thread (id 1) and the worker
// loops 2, 3 and 4, each on its own started thread.
struct ShellLoops {
    std::shared_ptr<LumivoBase::CSFMessageLoop> main;
    std::shared_ptr<LumivoBase::CSFThreadEx_Qt> helper;
    std::shared_ptr<LumivoBase::CSFThreadEx_Qt> sdk;
    std::shared_ptr<LumivoBase::CSFThreadEx_Qt> log;
};
ShellLoops CreateMessageLoops();
