// Whether the program runs for the first time: config.json's `new`, true in the default file
// until it has been asked once.
#pragma once

namespace kvq {

// True when this is the first run (only the JSON literal true counts); from then on it is not.
bool take_first_run();

}  // namespace kvq
