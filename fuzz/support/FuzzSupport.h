// Helpers shared by the fuzz targets: scratch folders for parsers that read files, files written
// whole, the input cut into lines or pieces, and a failed property.
//
// A target runs its input on libFuzzer's thread, one input at a time; these helpers keep no state
// beyond the process's scratch folder, which lies under $TMPDIR (else /tmp) and goes at exit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The folder of this process, made on first use and removed (with what it holds) at exit.
const std::string& ScratchRoot();

// A fresh empty folder below ScratchRoot(), removed with what it holds by the destructor, so
// every input starts from an empty folder whatever the previous one left behind.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(std::string_view name) const { return m_path + "/" + std::string(name); }

private:
    std::string m_path;
};

// Writes `bytes` as the whole file at `path` (created or truncated); aborts when it cannot, since
// a target that cannot set up its input tests nothing.
void WriteFile(const std::string& path, std::string_view bytes);

// `bytes` cut at every `separator`, into at most `limit` pieces (the last takes the rest).
std::vector<std::string_view> Split(std::string_view bytes, std::string_view separator, size_t limit);

// Lines as a reader of text sees them: cut at "\n", without it; the last line needs none.
std::vector<std::string_view> Lines(std::string_view bytes);

// A property of the parser does not hold: prints it and aborts, so that libFuzzer keeps the input
// as a crash.
[[noreturn]] void Fail(std::string_view what, std::string_view detail = {});

} // namespace fuzz
