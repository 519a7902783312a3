// Work the program starts on threads of its own, and the one place where what escapes such work
// is caught: an exception leaving a thread would end the whole program (std::terminate), while a
// failed job must only be logged, with nothing else changed.
#pragma once

#include <functional>
#include <string>

namespace kvq {

// Runs `work`; what escapes it is logged as "ERROR: NAME failed: WHAT" and false is answered.
// `name` says what the work is for the log ("The daily update check").
bool run_logged(const std::string& name, const std::function<void()>& work);

// Starts `job` once on a thread of its own that nothing waits for (the process may end under it),
// through run_logged. False, with the job dropped unrun and an error logged, when no thread can be
// made. TaskRuntime is for the page's commands, whose end the caller waits for.
bool start_job(std::string name, std::function<void()> job);

}  // namespace kvq
