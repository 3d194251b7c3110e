// The send thread of a Direct job: delivers one CSendJob's body over the job's own
// CDirectConnection and reports the outcome to the host.
//
// It asks for the network and waits for it without time limit, logs in, and waits for the login
// to end. Logged in, it writes "order" CR LF and then the body exactly as the host gave it (plain
// Write, no device script, so every byte reaches the server unchanged), waits until the device is
// idle and disconnects, which ends the upload. Then Finished is set, the busy state bit cleared,
// NotifySent goes with "GameName", "ID" and "Turn", and the status text is
// "The message "ID" was sent successfully.". A refused login, a connection that cannot be made
// or one the server closes before the login ended gives "Error delivering message "ID"." and then
// the state Failed + Error (in that order, so a host that stops at the failure knows which
// message failed); a server that is reached but never answers keeps the thread waiting until
// the job is cancelled. The status text is also kept in the job's Result.
//
// A cancelled job ends at its next wait (ThreadCancelled is never caught here); the connection is
// disconnected by the job and the network given back on the way out.
#pragma once

#include "platform/WinTypes.h"

// The argument is the CSendJob. 0 at once for a null job, otherwise 1.
DWORD DirectSendThreadProc(LPVOID job);
