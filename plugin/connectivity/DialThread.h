// The dial-up thread: grants the network to transfer threads, dialling and hanging up a
// remote-access line when the settings say so. Ends when DialQuitEvent is signalled.
#pragma once

#include "platform/WinTypes.h"

// Thread procedure; the argument is the CTransportManager. Returns 1 after an orderly end.
DWORD DialThreadProc(LPVOID manager);
