// The send thread of a mail job: delivers one CSendJob's text by SMTP through the job's
// MailClient and reports the outcome to the host.
//
// It asks for the network and waits for it without time limit, logs in, sends the envelope and
// the mail, and ends with QUIT. On delivery it sets the job's Finished flag, clears the busy state
// bit and sends NotifySent with "GameName", "ID" and "Turn"; the status text is then
// "The message "ID" was sent successfully.". Any refused step gives "Error delivering message
// "ID"." and the state Failed + Error, and then one more status text with the cause (the
// client's LastError: the server's reply or the system's reason). The first status text is also
// kept in the job's Result.
//
// A cancelled job ends at its next wait or socket call (ThreadCancelled is never caught here) and
// still returns the network.
#pragma once

#include "platform/WinTypes.h"

// The argument is the CSendJob. 0 at once for a null job, otherwise 1.
DWORD MailSendThreadProc(LPVOID job);
