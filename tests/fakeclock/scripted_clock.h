/*
 * The scripted msClock() of the test builds (fakeclock/msclock.h): the
 * readings to hand out, and a look at the program at each reading.
 */
#ifndef PRIMESUITE_SCRIPTED_CLOCK_H
#define PRIMESUITE_SCRIPTED_CLOCK_H

#include <ctime>
#include <functional>
#include <vector>

namespace fakeclock {

// The next msClock() readings, in order; afterwards each reading repeats
// the last one (0 when none are scripted). Also drops the hook.
void script(std::vector<clock_t> readings);

// Called, on the reading thread, at every msClock() reading from now on,
// before the reading is handed out: the place to record what the program
// has done by then.
void onRead(std::function<void()> hook);

// How many readings have been taken since the last script().
int readings();

} // namespace fakeclock

#endif
