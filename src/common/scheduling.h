// The program's scheduling priority: raised once before the subject's screens where
// the system permits it, and the short pause that polling loops take at a raised
// priority so that the display server and the library's threads still get a processor.
#pragma once

// Raises every thread of the process as far as the system permits: SCHED_FIFO (the
// calling thread at 10, the library's threads at 11), else a nice value of -10, else
// nothing; and locks the process's memory where no memory-lock limit can make a later
// allocation fail. Says once on standard error what it got; never stops the program
// and shows the subject nothing.
void raise_priority();

// What raise_priority obtained, as it said it on standard error (for example
// "SCHED_FIFO 10, the library's threads 11; memory locked"); empty before it ran.
const char *priority_obtained();

// Sleeps for a tenth of a millisecond when the priority was raised, else returns at
// once. Called at the end of every pass of a polling loop that ended nothing.
void pause_between_polls();
