/*
 * Loads the plug-in for conversion only and reads its conversion menu through MenuOf. Convert also
 * passes the whole standard input through ConvertMessage. Both commands first set SIGPIPE to be
 * ignored, so a reader that closed its end shows up as a failing write. Output goes through Write,
 * which flushes so that a write error is caught before the command returns 0.
 */
#include "host/ConvertCommand.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "host/AtomicFile.h"
#include "host/PluginLoader.h"
#include "host/TextEscape.h"
#include "host/ZelpError.h"
#include "platform/CStringList.h"

namespace {

std::vector<std::string> MenuOf(const PluginLoader& plugin)
{
    CStringList items;
    plugin.Conversion().OnMakeConvertMenu(items);
    std::vector<std::string> entries;
    for (POSITION pos = items.GetHeadPosition(); pos != nullptr;)
        entries.push_back(items.GetNext(pos).Str());
    return entries;
}

std::string ReadAll(int fd)
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // A read interrupted by a signal is retried.
            if (errno == EINTR)
                continue;
            throw ZelpError(std::string("cannot read the standard input: ") + std::strerror(errno));
        }
        if (got == 0)
            return bytes;
        // Checked before appending, so the text never grows past MaxSize; input of exactly MaxSize
        // bytes is accepted.
        if (bytes.size() + static_cast<size_t>(got) > AtomicFile::MaxSize)
            throw ZelpError("the standard input is larger than " + std::to_string(AtomicFile::MaxSize) + " bytes");
        bytes.append(buffer, static_cast<size_t>(got));
    }
}

void Write(std::FILE* out, std::string_view bytes)
{
    // Flushing here makes a failure of buffered output show up now rather than at exit.
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fflush(out) != 0)
        throw ZelpError(std::string("cannot write to the standard output: ") + std::strerror(errno));
}

// A reader that went away must give an error line, not end zelp with SIGPIPE.
void IgnoreSigpipe()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGPIPE, &ignore, nullptr) != 0)
        throw ZelpError(std::string("cannot ignore SIGPIPE: ") + std::strerror(errno));
}

} // namespace

ConvertCommand::ConvertCommand(std::string pluginPath) : m_pluginPath(std::move(pluginPath)) {}

int ConvertCommand::Menu(std::FILE* out)
{
    IgnoreSigpipe();
    const PluginLoader plugin(m_pluginPath, PluginLoader::Purpose::Conversion);
    std::string text;
    for (const std::string& entry : MenuOf(plugin))
        text += TextEscape::Escape(entry) + "\n";
    Write(out, text);
    return 0;
}

int ConvertCommand::Convert(const std::string& entry, int in, std::FILE* out)
{
    IgnoreSigpipe();
    const PluginLoader plugin(m_pluginPath, PluginLoader::Purpose::Conversion);
    const std::vector<std::string> menu = MenuOf(plugin);
    // The plug-in passes text it cannot convert through unchanged: a mistyped entry would
    // otherwise look like a conversion that did nothing.
    if (std::find(menu.begin(), menu.end(), entry) == menu.end())
        throw ZelpError::Usage("convert: \"" + TextEscape::Escape(entry) +
                               "\" is not an entry of the conversion menu (zelp menu lists them)");
    // Only reached for a known entry, so a mistyped one fails before any of the standard input is
    // consumed.
    CString text(ReadAll(in));
    CString centry(entry);
    plugin.Conversion().ConvertMessage(centry, text);
    Write(out, text.View());
    return 0;
}
