/*
 * Implements the shared fuzz helpers. One process-wide scratch root is made on first use, and
 * ScratchDir creates each input's folder inside it, so the root always exists first. The root's
 * static destructor removes whatever is left at exit.
 */
#include "fuzz/support/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace fuzz {

namespace {

struct Root {
    Root()
    {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp overwrites the six X's in place, so pattern
        // becomes the real folder name.
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/postrider-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            Fail("cannot make the scratch folder", pattern);
        path = pattern;
    }
    ~Root()
    {
        std::error_code ignored;
        // The error_code overload keeps a failed removal at exit from throwing out of a
        // destructor.
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

} // namespace

const std::string& ScratchRoot()
{
    static Root root;
    return root.path;
}

ScratchDir::ScratchDir()
{
    std::string pattern = ScratchRoot() + "/inputXXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        Fail("cannot make a scratch folder", pattern);
    m_path = pattern;
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void WriteFile(const std::string& path, std::string_view bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        Fail("cannot create", path);
    // fclose still runs after a short write, so the file is closed before Fail aborts.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written)
        Fail("cannot write", path);
}

std::vector<std::string_view> Split(std::string_view bytes, std::string_view separator, size_t limit)
{
    std::vector<std::string_view> pieces;
    // Makes at most limit-1 cuts. For example, "a|b|c" cut at "|" with limit 2 gives "a" and
    // "b|c". A limit of 0 or 1 returns the whole input.
    while (pieces.size() + 1 < limit) {
        const size_t at = bytes.find(separator);
        if (at == std::string_view::npos)
            break;
        pieces.push_back(bytes.substr(0, at));
        bytes.remove_prefix(at + separator.size());
    }
    pieces.push_back(bytes);
    return pieces;
}

std::vector<std::string_view> Lines(std::string_view bytes)
{
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        // "a\n\nb" gives "a", "", "b"; a trailing "\n" adds no empty line; empty input gives none.
        if (end == std::string_view::npos) {
            lines.push_back(bytes);
            break;
        }
        lines.push_back(bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
    }
    return lines;
}

void Fail(std::string_view what, std::string_view detail)
{
    // Uses %.* because string_view data need not end in a null.
    std::fprintf(stderr, "fuzz: %.*s: %.*s\n", int(what.size()), what.data(), int(detail.size()), detail.data());
    std::abort();
}

} // namespace fuzz
