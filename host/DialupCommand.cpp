/*
 * Turns each dialup subcommand into one read or one locked change of the remote-access state file
 * at m_path. Read loads the whole RasState, and the listing commands print parts of it escaped.
 * Add, Remove and Next go through Update, which hands a lambda to RasStateFile::Update and carries
 * a ZelpError raised inside it out past that call. ParseOutcome and OutcomeWord convert between
 * outcome words and RasDialOutcome.
 */
#include "host/DialupCommand.h"

#include <cstdlib>
#include <deque>

#include "host/TextEscape.h"
#include "host/ZelpError.h"
#include "host/ZelpHome.h"
#include "ras/RasStateFile.h"

namespace {

// Maps outcome words to dial results; ParseOutcome and OutcomeWord both scan it whole, and a later
// match overrides an earlier one.
const struct {
    const char* name;
    DWORD result;
} OutcomeNames[] = {
    {"connect", 0},
    {"busy", ERROR_LINE_BUSY},
    {"no-answer", ERROR_NO_ANSWER},
    {"no-carrier", ERROR_NO_CARRIER},
    {"bad-password", ERROR_AUTHENTICATION_FAILURE},
};

bool ParseNumber(const std::string& text, DWORD& value)
{
    // At most ten digits keeps strtoull within range, so only the 32-bit limit needs checking:
    // "4294967295" passes and "4294967296" is refused.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long number = std::strtoull(text.c_str(), nullptr, 10);
    if (number > 0xFFFFFFFFull)
        return false;
    value = static_cast<DWORD>(number);
    return true;
}

void CheckLength(const char* what, const std::string& value, size_t limit)
{
    if (value.size() > limit)
        throw ZelpError::Usage("dialup add: the " + std::string(what) + " is longer than " + std::to_string(limit) +
                               " bytes");
}

ZelpError UnknownEntry(const std::string& name)
{
    return ZelpError("no phone-book entry \"" + TextEscape::Escape(name) + "\" (zelp dialup list shows them)");
}

} // namespace

std::string DialupCommand::StatePath(const std::string& homePath)
{
    if (const char* chosen = std::getenv("POSTRIDER_RAS_STATE"); chosen != nullptr && *chosen != '\0')
        return chosen;
    return ZelpHome(homePath, false).RasState();
}

RasDialOutcome DialupCommand::ParseOutcome(const std::string& word)
{
    // Without a slash, substr(0, npos) takes the whole word; "busy/2500" gives RESULT "busy" and,
    // below, TimeMs 2500. The number is tried first and a name then overrides it, so "0" and
    // "connect" both give result 0.
    const size_t slash = word.find('/');
    const std::string result = word.substr(0, slash);
    RasDialOutcome outcome;
    bool known = ParseNumber(result, outcome.Result);
    for (const auto& named : OutcomeNames)
        if (result == named.name) {
            outcome.Result = named.result;
            known = true;
        }
    if (!known || (slash != std::string::npos && !ParseNumber(word.substr(slash + 1), outcome.TimeMs)))
        throw ZelpError::Usage("dialup next: \"" + TextEscape::Escape(word) +
                               "\" is not RESULT or RESULT/MS (RESULT: connect, busy, no-answer, no-carrier, "
                               "bad-password or a number; MS: milliseconds)");
    return outcome;
}

std::string DialupCommand::OutcomeWord(const RasDialOutcome& outcome)
{
    // The number is the fallback and a matching name replaces it; a zero TimeMs is left out, so
    // "connect/0" prints back as "connect".
    std::string word = std::to_string(outcome.Result);
    for (const auto& named : OutcomeNames)
        if (outcome.Result == named.result)
            word = named.name;
    if (outcome.TimeMs != 0)
        word += "/" + std::to_string(outcome.TimeMs);
    return word;
}

// m_path is computed from m_homePath in the initializer list, which works because m_homePath is
// declared first and so is already set.
DialupCommand::DialupCommand(std::string homePath, std::ostream& out)
    : m_homePath(std::move(homePath)), m_path(StatePath(m_homePath)), m_out(out)
{
}

RasState DialupCommand::Read() const
{
    RasState state;
    std::string reason;
    // A non-zero result is the failure code; the message falls back to naming the path when the
    // library gives no reason.
    if (const DWORD result = RasStateFile(m_path).Read(state, &reason); result != 0)
        throw ZelpError("dial-up state: " + (reason.empty() ? "cannot read " + m_path : reason) + " (error " +
                        std::to_string(result) + ")");
    return state;
}

void DialupCommand::Update(const std::function<void(RasState&)>& change) const
{
    // The home's own file needs the home; a file named by the environment makes its own folder.
    if (std::getenv("POSTRIDER_RAS_STATE") == nullptr || *std::getenv("POSTRIDER_RAS_STATE") == '\0')
        ZelpHome(m_homePath, true);
    // A ZelpError thrown by `change` leaves the file as it was and reaches the user as it is.
    std::optional<ZelpError> refused;
    std::string reason;
    // The lambda catches the ZelpError instead of letting it pass through RasStateFile::Update; it
    // is rethrown only after that call returns, and a failed write is reported ahead of it.
    const DWORD result = RasStateFile(m_path).Update(
        [&](RasState& state) {
            try {
                change(state);
            } catch (const ZelpError& error) {
                refused = error;
            }
        },
        &reason);
    if (result != 0)
        throw ZelpError("dial-up state: " + (reason.empty() ? "cannot write " + m_path : reason) + " (error " +
                        std::to_string(result) + ")");
    if (refused)
        throw *refused;
}

int DialupCommand::List()
{
    for (const RasPhoneEntry& entry : Read().Entries)
        m_out << TextEscape::Escape(entry.Name) << '\t' << TextEscape::Escape(entry.UserName) << '\t'
              << TextEscape::Escape(entry.PhoneNumber) << '\t' << TextEscape::Escape(entry.Domain) << '\t'
              << (entry.Password.empty() ? "" : "password") << '\n';
    m_out.flush();
    return 0;
}

int DialupCommand::Add(const Entry& entry, bool replace)
{
    // Every check runs before Update, so an invalid entry is refused before the file is touched.
    if (entry.name.empty())
        throw ZelpError::Usage("dialup add: the entry name must not be empty");
    CheckLength("entry name", entry.name, RasMaxEntryName);
    CheckLength("user name", entry.user, RasMaxUserName);
    CheckLength("password", entry.password, RasMaxPassword);
    CheckLength("phone number", entry.phone, RasMaxPhoneNumber);
    CheckLength("domain", entry.domain, RasMaxDomain);
    Update([&](RasState& state) {
        const RasPhoneEntry added{entry.name, entry.user, entry.password, entry.phone, entry.domain};
        // Names are compared byte for byte; a replaced entry keeps its place in the list, and a
        // new one goes to the end.
        for (RasPhoneEntry& existing : state.Entries) {
            if (existing.Name != entry.name)
                continue;
            if (!replace)
                throw ZelpError("the phone book has an entry \"" + TextEscape::Escape(entry.name) +
                                "\" already (add --replace to replace it)");
            existing = added;
            return;
        }
        state.Entries.push_back(added);
    });
    return 0;
}

int DialupCommand::Remove(const std::string& name)
{
    Update([&](RasState& state) {
        const auto before = state.Entries.size();
        // Removes every entry of that name; the size check turns a name that matched nothing into
        // an error.
        std::erase_if(state.Entries, [&](const RasPhoneEntry& entry) { return entry.Name == name; });
        if (state.Entries.size() == before)
            throw UnknownEntry(name);
    });
    return 0;
}

int DialupCommand::Lines()
{
    for (const RasConnection& connection : Read().Connections)
        m_out << connection.Handle << '\t' << TextEscape::Escape(connection.Entry) << '\t'
              << TextEscape::Escape(connection.Device) << '\t' << (connection.Up ? "up" : "partial") << '\n';
    m_out.flush();
    return 0;
}

int DialupCommand::Next(const std::vector<std::string>& outcomes)
{
    if (outcomes.empty()) {
        // Printed in the same RESULT/MS form that Next accepts.
        for (const RasDialOutcome& outcome : Read().DialOutcomes)
            m_out << OutcomeWord(outcome) << '\n';
        m_out.flush();
        return 0;
    }
    std::deque<RasDialOutcome> queue;
    // Every word is parsed before Update, so one bad word leaves the queue as it was; otherwise
    // the new queue replaces the old one whole.
    for (const std::string& word : outcomes)
        queue.push_back(ParseOutcome(word));
    Update([&](RasState& state) { state.DialOutcomes = queue; });
    return 0;
}

int DialupCommand::Log()
{
    for (const std::string& call : Read().Log)
        m_out << TextEscape::Escape(call) << '\n';
    m_out.flush();
    return 0;
}
