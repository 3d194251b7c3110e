// `zelp menu` and `zelp convert ENTRY`: the plug-in's conversion menu and the conversion behind
// it, through OnMakeConvertMenu and ConvertMessage. Neither needs the plug-in started: the
// library is loaded (PluginLoader, Purpose::Conversion) and unloaded again, no OnLoad is called.
//
//   menu            prints the entries, one per line (the empty entry as an empty line),
//                   escaped with TextEscape
//   convert ENTRY   reads the standard input whole (at most AtomicFile::MaxSize bytes), has the
//                   plug-in convert it as ENTRY says and writes the result to standard output,
//                   byte for byte. ENTRY must be one of the menu's entries, exactly.
//
// Each returns the exit status (0) and throws ZelpError for an unknown entry, a plug-in that
// cannot be loaded, or input or output that fails. Main thread only.
#pragma once

#include <cstdio>
#include <string>

class ConvertCommand {
public:
    explicit ConvertCommand(std::string pluginPath);

    int Menu(std::FILE* out);
    int Convert(const std::string& entry, int in, std::FILE* out);

private:
    std::string m_pluginPath;
};
