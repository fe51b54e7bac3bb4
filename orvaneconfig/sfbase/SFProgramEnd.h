// The program's end as work on any thread sees it. Once the main window's close has begun
// (Close, a language switch) long work in flight is ended, not waited for: a 7-Zip run is
// killed, a copy stops, a queued cloud check does not start and one in flight is abandoned,
// so the modules' stops, queued behind them, run at once.
#pragma once

#include <functional>

namespace LumivoBase {

// The close has begun (GUI thread); seen by every thread from now on.
void NoteProgramEnd();
bool ProgramEnding();
// When the end was first noted (steady clock, ms since its epoch); 0 before.
long long ProgramEndNotedAtMs();
// Told once, on the noting thread, when the end is first noted (the run that owns the process
// bounds its end from there); null: none.
void SetProgramEndObserver(void (*observer)());
// The run that noted it is over (its frame is gone): a later run in the same process starts
// anew.
void ForgetProgramEnd();

// Runs call on a thread of its own and waits for it, in steps, until it returns (true) or
// the program's end begins (false: the call is abandoned and finishes on its own; what it
// uses must be its own copies). While an abandoned call still runs, AbandonedCallsRunning()
// is non-zero: the process then ends without the libraries' exit clean-up, which the call
// could meet.
// A writer's end is told only once its staging folders are gone: true comes only after the
// call has returned and the call itself, with all it captured, is destroyed on its thread
// (a writer ends its own staged files before it returns, see SFFileReplace.h).
bool RunUnlessProgramEnds(std::function<void()> call);
int AbandonedCallsRunning();
// Calls of RunUnlessProgramEnds not over yet, abandoned or not: counted from before the
// call's thread is made until the call and its captures are gone, so no end looks between.
int CallsRunning();

// Whether the process may leave by returning from main: no call runs and no writer's
// staging folder is live. Otherwise it must be cut (SFCutLiveStagingFolders first), or a
// writer still at work would leave its folder beside its target. The program's writers run
// as calls (counted) or on the worker loops (waited for first); the live folders are looked
// at for a writer that may do neither (one on a thread of its own), which no count sees.
bool ProcessMayLeave();

// Test seam: where a call's thread may be held (it slows a call, never changes it).
enum class CallPoint {
    Looked, // on the caller's thread: it has looked at the program's end; no call thread yet
    Started, // on the call's thread, before the call
    Returned, // the call returned; it and what it captured are not destroyed yet
    Looking, // the waiter is about to look at the program's end
};
void SetCallSeamForTests(void (*seam)(CallPoint));

} // namespace LumivoBase
