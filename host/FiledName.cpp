/*
 * Parses the part of a file name after the stem. It lowercases the extension and drops a "-N" copy
 * number. Then, by extension, it reads an invitation, a letter-like file with sender and turn, or
 * a listing or report with a turn only.
 */
#include "host/FiledName.h"

namespace {

bool Digits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// "NAME-2" -> "NAME": the number a second file for a taken name gets.
std::string_view WithoutCopyNumber(std::string_view base)
{
    const size_t dash = base.rfind('-');
    if (dash != std::string_view::npos && Digits(base.substr(dash + 1)))
        return base.substr(0, dash);
    return base;
}

// "012(01)" -> "012": the web's sequence number.
std::string_view WithoutSequence(std::string_view base)
{
    if (base.size() >= 4 && base.back() == ')') {
        const size_t open = base.rfind('(');
        if (open != std::string_view::npos && Digits(base.substr(open + 1, base.size() - open - 2)))
            return base.substr(0, open);
    }
    return base;
}

std::optional<uint32_t> Turn(std::string_view digits)
{
    // At most nine digits, so the value always fits in uint32_t.
    if (!Digits(digits) || digits.size() > 9)
        return std::nullopt;
    return static_cast<uint32_t>(std::stoul(std::string(digits)));
}

} // namespace

std::optional<FiledName::Parsed> FiledName::Parse(std::string_view stem, std::string_view file)
{
    if (stem.empty() || file.substr(0, stem.size()) != stem)
        return std::nullopt;
    std::string_view rest = file.substr(stem.size());
    const size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    std::string extension;
    for (const char c : rest.substr(dot + 1))
        extension += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::string_view base = WithoutCopyNumber(rest.substr(0, dot));

    if (extension == "inv")
        return base.empty() ? std::optional<Parsed>(Parsed{"invitation", std::nullopt, ""}) : std::nullopt;
    // Every other kind needs "_" right after the stem, and .tmp files never count.
    if (base.empty() || base[0] != '_' || extension == "tmp")
        return std::nullopt;
    base = WithoutSequence(base.substr(1));
    // With "STEM_Orcs_012(01)-2.MSG", the extension is "msg" and the base "_Orcs_012(01)", which
    // becomes "Orcs_012": sender "Orcs", turn 12. The last "_" splits, so a sender may contain "_"
    // itself.
    if (extension == "msg" || extension == "wal" || extension == "hyp") {
        const size_t underscore = base.rfind('_');
        if (underscore == std::string_view::npos)
            return std::nullopt;
        const std::optional<uint32_t> turn = Turn(base.substr(underscore + 1));
        if (!turn)
            return std::nullopt;
        const char* kind = extension == "msg" ? "letter" : extension == "wal" ? "broadcast" : "hypercast";
        return Parsed{kind, turn, std::string(base.substr(0, underscore))};
    }
    const std::optional<uint32_t> turn = Turn(base);
    if (!turn)
        return std::nullopt;
    // Any extension but .trn with a digits-only base is a report, e.g. "_012.zip".
    return Parsed{extension == "trn" ? "listing" : "report", turn, ""};
}
