// Device script text that writes given bytes exactly as they are.
//
// WriteEx runs its text as a device script, where \ ^ ` ~ % @ and the line ends have meanings of
// their own; a player's password holding "@" or "\" must still reach the peer unchanged. Each such
// character is written as its escape (\\, \^, \`, \~, \%, \@; CR as \m, LF as \j); every other
// byte stands for itself. Pure function, any thread.
#pragma once

#include "devices/PortwellApi.h"
#include "platform/CString.h"

PORTWELL_API CString ScriptLiteral(const CString& text);
// One answer line of a dialogue: `text` without the CR and LF inside it (they would answer the
// next prompt early), as a literal, then CR LF.
PORTWELL_API CString ScriptAnswerLine(const CString& text);
