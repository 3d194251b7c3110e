// A place in a long computation where a thread that was told to stop (TerminateThread) ends.
// The layer ends such a thread at its next wait or socket call; loops that only compute or read
// files call Check now and then so that a stopped thread does not run on, unnoticed, through a
// large message.
#pragma once

class CancelPoint {
public:
    // Throws ThreadCancelled when the calling thread has been cancelled; otherwise returns.
    static void Check();
};
