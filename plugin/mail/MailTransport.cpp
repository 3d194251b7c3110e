#include "plugin/mail/MailTransport.h"

#include "plugin/mail/CMailCheck.h"
#include "plugin/mail/MailSendThread.h"
#include "plugin/profile/TransferThreads.h"

void MailTransport::Register()
{
    TransferThreads::Register(ModeMail, &MailCheckThreadProc, &MailSendThreadProc);
}

namespace {
// Runs while the library is loaded, before any export can start a thread.
const struct Registration {
    Registration() { MailTransport::Register(); }
} g_registration;
} // namespace
