/*
 * Builds the DATA part of an order mail from plain strings. Compose joins SubjectLine, a fixed
 * header block, an optional From, Date, MessageId and the dot-stuffed Text, then the end marker.
 * SubjectLine splits the subject into words that keep their leading blanks and encodes each run of
 * 8-bit words through EncodedWords and Base64. Compose does not call DomainOf; DomainOf yields a
 * domain fit for idDomain.
 */
#include "plugin/mail/OutgoingMail.h"

#include <atomic>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr char Charset[] = "windows-1251";
// An encoded word may be 75 characters long: "=?windows-1251?B?" and "?=" leave 56 characters of
// base64, which hold 42 bytes.
constexpr size_t BytesPerEncodedWord = 42;

// True for any byte at or above 0x80; decides whether SubjectLine encodes anything.
bool Has8Bit(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

CString OneLine(const CString& value)
{
    CString text = value;
    text.Replace('\r', ' ');
    text.Replace('\n', ' ');
    return text;
}

std::string Base64(std::string_view bytes)
{
    static constexpr char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Example: "Man" gives "TWFu". A last group of one byte ("M") has n = 1, so it yields digits 0
    // and 1 and then "==", giving "TQ==".
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        unsigned value = 0;
        for (size_t k = 0; k < 3; ++k)
            value = value << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (size_t k = 0; k < 4; ++k)
            out += k <= n ? Digits[(value >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

// The encoded words for `bytes`, each on a folded line of its own after the first.
std::string EncodedWords(std::string_view bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += BytesPerEncodedWord) {
        // Each later piece starts on a new line with one blank, which folds the header; decoders
        // join adjacent encoded words without that blank.
        if (i > 0)
            out += "\r\n ";
        out += std::string("=?") + Charset + "?B?" + Base64(bytes.substr(i, BytesPerEncodedWord)) + "?=";
    }
    return out;
}

struct Word {
    std::string space;   // the white space before it
    std::string text;
};

// Example: " ab  cd " gives the words {" ", "ab"} and {"  ", "cd"}, with trailing " "; an empty
// value gives no words.
std::vector<Word> Words(std::string_view value, std::string& trailing)
{
    std::vector<Word> words;
    size_t i = 0;
    while (i < value.size()) {
        Word word;
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
            word.space += value[i++];
        if (i == value.size()) {
            trailing = word.space;
            break;
        }
        while (i < value.size() && value[i] != ' ' && value[i] != '\t')
            word.text += value[i++];
        words.push_back(std::move(word));
    }
    return words;
}

} // namespace

CString OutgoingMail::SubjectLine(const CString& subject)
{
    const CString value = OneLine(subject);
    if (!Has8Bit(value.View()))
        return "Subject: " + value + "\r\n";
    std::string trailing;
    const std::vector<Word> words = Words(value.View(), trailing);
    std::string line = "Subject: ";
    for (size_t i = 0; i < words.size();) {
        if (!Has8Bit(words[i].text)) {
            line += words[i].space + words[i].text;
            ++i;
            continue;
        }
        // A run of 8-bit words is encoded as one text, the blanks between them included: blanks
        // between encoded words vanish when they are decoded.
        std::string run = words[i].text;
        size_t end = i + 1;
        for (; end < words.size() && Has8Bit(words[end].text); ++end)
            run += words[end].space + words[end].text;
        // The first word stays on the "Subject: " line with its own blanks; a later run is folded
        // onto a new line that begins with its blanks. Example: "Re: X Y" with X and Y 8-bit gives
        // "Subject: Re:", then CR LF, " " and the encoded words of "X Y".
        line += i == 0 ? words[i].space : "\r\n" + (words[i].space.empty() ? std::string(" ") : words[i].space);
        line += EncodedWords(run);
        i = end;
    }
    line += trailing + "\r\n";
    return CString(line);
}

CString OutgoingMail::Text(const CString& text)
{
    const std::string_view in = text.View();
    std::string out;
    out.reserve(in.size() + in.size() / 16 + 2);
    bool lineStart = true;
    for (size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            // A CR LF pair counts as one line end, so "a\r\nb" stays as it is, while "a\rb" and
            // "a\nb" both become "a\r\nb".
            if (c == '\r' && i + 1 < in.size() && in[i + 1] == '\n')
                ++i;
            lineStart = true;
            continue;
        }
        // Example: ".\n" becomes "..\r\n", so a lone "." line, which ends DATA, cannot occur
        // inside the text.
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = false;
    }
    return CString(out);
}

CString OutgoingMail::Date(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    static constexpr const char* Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Whole days since the epoch give the date and weekday, and the rest of the day, cut to
    // seconds, gives the time; floor keeps times before the epoch on the right day.
    const sys_days day = floor<days>(when);
    const year_month_day date(day);
    const hh_mm_ss<seconds> time(floor<seconds>(when) - day);
    CString text;
    // c_encoding numbers Sunday 0, as the Days table does; months run from 1 to 12, hence the - 1.
    text.Format("%s, %02u %s %d %02ld:%02ld:%02ld +0000", Days[weekday(day).c_encoding()], unsigned(date.day()),
                Months[unsigned(date.month()) - 1], int(date.year()), long(time.hours().count()),
                long(time.minutes().count()), long(time.seconds().count()));
    return text;
}

CString OutgoingMail::MessageId(const CString& domain)
{
    // The random part tells apart processes that start in the same microsecond.
    static const unsigned long long instance = [] {
        std::random_device device;
        return (static_cast<unsigned long long>(device()) << 32) | device();
    }();
    static std::atomic<unsigned long> count{0};
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    CString id;
    // The increment is atomic, so two threads in the same microsecond still get different ids; an
    // empty domain gives "localhost".
    id.Format("<%llx.%lx.%llx@%s>", static_cast<unsigned long long>(micros), ++count, instance,
              domain.IsEmpty() ? "localhost" : domain.GetString());
    return id;
}

CString OutgoingMail::DomainOf(const CString& address)
{
    const int at = address.ReverseFind('@');
    if (at < 0)
        return CString();
    CString domain = address.Mid(at + 1);
    domain.TrimRight('>');
    if (domain.IsEmpty() || domain[0] == '.' || domain[domain.GetLength() - 1] == '.')
        return CString();
    for (int i = 0; i < domain.GetLength(); ++i) {
        const char c = domain[i];
        // Only letters, digits, "-" and "." pass, so "a@b_c" gives an empty result.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'))
            return CString();
    }
    return domain;
}

CString OutgoingMail::Compose(const CString& subject, const CString& sender, const CString& idDomain,
                              const CString& text)
{
    CString mail = SubjectLine(subject);
    mail += "X-Mailer: Skyloft for ZELP\r\n"
            "X-Class: Fast\r\n"
            "Content-Transfer-Encoding: 8bit\r\n"
            "Content-Type: text/plain; charset=win1251\r\n";
    const CString from = OneLine(sender);
    if (!from.IsEmpty())
        mail += "From: " + from + "\r\n";
    mail += "Date: " + Date(std::chrono::system_clock::now()) + "\r\n";
    mail += "Message-ID: " + MessageId(idDomain) + "\r\n";
    mail += "MIME-Version: 1.0\r\n\r\n";
    mail += Text(text);
    // Ends the text's last line, adds an empty line, then the "." line that ends DATA; a text that
    // already ends in a line end gets one more empty line.
    mail += "\r\n\r\n.\r\n";
    return mail;
}
