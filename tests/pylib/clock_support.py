"""The clock the programs read, for tests that bracket a time the program stored.

time(2) in a program gives the kernel's coarse real-time clock, the second of the last clock tick;
Python's time.time() reads the precise clock, which can already be in the next second while time()
still gives the previous one. A bracket made with time.time() around a run then fails now and then
although the program is right.

  program_time()      the second time() gives now: never later than what a time() in a program
                      started afterwards gives, and never earlier than what one that ended before gave
"""

import time

# Linux's number for it; the time module does not name it.
CLOCK_REALTIME_COARSE = getattr(time, "CLOCK_REALTIME_COARSE", 5)


def program_time() -> int:
    try:
        return int(time.clock_gettime(CLOCK_REALTIME_COARSE))
    except OSError:
        # Without the coarse clock, allow the second that time() may still be in.
        return int(time.time()) - 1
