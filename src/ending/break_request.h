// The break request: Ctrl-C (SIGINT) only marks a break; the next key wait or
// console write acts on it (ActOnBreak raises the break fault). Nothing is
// written while the tree grows, so a break then waits for the final key
// wait; a second break, while the first still waits to be acted on, ends a
// program at once (its SIGINT handler, src/program), so that a tree too
// large to ever finish can always be stopped.
#pragma once

namespace sylvaxis {

// Marks a break (a Ctrl-C byte read as a key, or the preview window asking
// for one). Marking it again changes nothing: one close of the window can
// ask twice. Only a second Ctrl-C ends the run at once.
void RequestBreak();

bool BreakRequested();

// A second Ctrl-C seen by the run itself (the preview window's): ends the
// program at once as its SIGINT handler would, where a program set how
// (`endAtOnce`, safe in a signal handler); otherwise marks the break.
void RequestBreakAgain();
void EndBreaksAtOnceWith(void (*endAtOnce)());

}  // namespace sylvaxis
