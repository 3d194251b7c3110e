// Puts the mail check and send thread procedures in place for connection type SMTP/POP3
// (TransferThreads, ModeMail). Done once when the plug-in is loaded, by a static object of
// MailTransport.cpp; tests that replaced them may call it again.
#pragma once

class MailTransport {
public:
    static void Register();
};
