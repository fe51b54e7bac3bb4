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
// The run that noted it is over (its frame is gone): a later run in the same process starts
// anew.
void ForgetProgramEnd();

// Runs call on a thread of its own and waits for it, in steps, until it returns (true) or
// the program's end begins (false: the call is abandoned and finishes on its own; what it
// uses must be its own copies). While an abandoned call still runs, AbandonedCallsRunning()
// is non-zero: the process then ends without the libraries' exit clean-up, which the call
// could meet.
bool RunUnlessProgramEnds(std::function<void()> call);
int AbandonedCallsRunning();

} // namespace LumivoBase
