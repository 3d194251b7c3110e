/*
 * Runs the outbox subcommands. Each opens the home at m_homePath and builds an Outbox whose
 * warnings about unreadable files go to the error stream. Results go to the output stream, and an
 * unknown ID becomes the ZelpError from UnknownMessage.
 */
#include "host/OutboxCommand.h"

#include "host/Outbox.h"
#include "host/TextEscape.h"
#include "host/ZelpError.h"
#include "host/ZelpHome.h"

namespace {

ZelpError UnknownMessage(const std::string& id)
{
    return ZelpError("no message \"" + TextEscape::Escape(id) + "\" waits in the outbox (zelp outbox lists them)");
}

} // namespace

OutboxCommand::OutboxCommand(std::string homePath, std::ostream& out, std::ostream& err)
    : m_homePath(std::move(homePath)), m_out(out), m_err(err)
{
}

int OutboxCommand::List()
{
    const ZelpHome home(m_homePath, false);
    const Outbox outbox(home, m_err);
    for (const Outbox::Message& message : outbox.List())
        m_out << TextEscape::Escape(message.id) << '\t' << TextEscape::Escape(message.game) << '\t'
              << TextEscape::Escape(message.turn) << '\t' << message.body.size() << '\n';
    m_out.flush();
    return 0;
}

int OutboxCommand::Show(const std::string& id)
{
    // The ID is checked before the home is opened, so a malformed ID is a usage error even when
    // the home is missing.
    Outbox::CheckId(id);
    const ZelpHome home(m_homePath, false);
    const Outbox outbox(home, m_err);
    const std::optional<Outbox::Message> message = outbox.Find(id);
    if (!message)
        throw UnknownMessage(id);
    m_out.write(message->body.data(), static_cast<std::streamsize>(message->body.size()));
    m_out.flush();
    // The stream state is checked after the flush, so a closed or full output is reported instead
    // of exiting with 0.
    if (!m_out)
        throw ZelpError("cannot write the body to the standard output");
    return 0;
}

int OutboxCommand::Remove(const std::string& id)
{
    Outbox::CheckId(id);
    const ZelpHome home(m_homePath, false);
    const Outbox outbox(home, m_err);
    if (!outbox.Remove(id))
        throw UnknownMessage(id);
    return 0;
}
