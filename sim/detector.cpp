/*
 * Simulates a detector's serial console. Feed gathers received bytes into a line until CR, Execute
 * splits that line into words and builds a Reply with its answer lines, and Provision checks and
 * stores rpr data. The partial line, the sleep, mute and unplugged flags, the stored provisioning
 * and the current serial and MAC all persist in the Detector between calls; PlugNext resets the
 * per-unit part for the next unit in batch mode and steps serial and MAC with IncrementTrailing.
 * Printable renders raw bytes with \xNN escapes for messages.
 */
#include "detector.h"

#include <cstdio>

namespace wgdsim {

namespace {

// The firmware prints its own default key in the rpr example.
constexpr const char kExampleKey[] = "5e8a17f3b2d6094e 7a1c3f58d2b6e490";

// Splits on spaces only: runs of spaces and leading or trailing ones give no empty words, so an
// all-space line gives none, and a tab stays inside its word.
std::vector<std::string> SplitWords(const std::string &line)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Both length and digits must match: "037a" passes for length 4, "37a" does not; either letter
// case is accepted.
bool IsHex(const std::string &word, std::size_t length)
{
    if (word.size() != length)
        return false;
    for (char c : word)
        if (!IsHexDigit(c))
            return false;
    return true;
}

// The empty string is not a number here.
bool IsDecimal(const std::string &word)
{
    if (word.empty())
        return false;
    for (char c : word)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

std::string Printable(const std::string &bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        // A backslash is escaped too, becoming \x5c, so a backslash in the output always starts an
        // escape.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            // The escape and its terminator take 5 of the 8 bytes.
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

std::string IncrementTrailing(const std::string &text, int base)
{
    auto isDigit = [base](char c) {
        return base == 16 ? IsHexDigit(c) : (c >= '0' && c <= '9');
    };
    // Walks back over the trailing digit run; in base 16, letters a-f and A-F count as digits.
    std::size_t start = text.size();
    while (start > 0 && isDigit(text[start - 1]))
        --start;
    if (start == text.size())
        return text + "1";

    // Any lowercase letter in the run makes the letter produced from a 9 lowercase too.
    bool lower = false;
    for (std::size_t i = start; i < text.size(); ++i)
        if (text[i] >= 'a' && text[i] <= 'f')
            lower = true;

    std::string out = text;
    // From the last digit leftwards, the top digit wraps to 0 and carries, and any other digit
    // steps once and ends the work: "SN0099" in base 10 gives "SN0100", "00:1f" in base 16 gives
    // "00:20", "A9" gives "AA".
    for (std::size_t i = out.size(); i > start; --i) {
        char &c = out[i - 1];
        if ((base == 16 && (c == 'f' || c == 'F')) || (base == 10 && c == '9')) {
            c = '0';
        } else {
            if (c == '9')
                c = lower ? 'a' : 'A';
            else
                ++c;
            return out;
        }
    }
    // Every digit carried, so a new leading 1 widens the run: "99" becomes "100", and "ff" in base
    // 16 becomes "100".
    out.insert(start, 1, '1');
    return out;
}

// awake_ starts false only when wakeOnRecovery is set, so until the recovery bytes arrive, all
// input is dropped.
Detector::Detector(const Options &options)
    : options_(options), serial_(options.serial), mac_(options.mac), awake_(!options.wakeOnRecovery)
{
}

std::vector<Reply> Detector::Feed(const char *bytes, std::size_t count)
{
    std::vector<Reply> replies;
    for (std::size_t i = 0; i < count; ++i) {
        char b = bytes[i];
        // An unplugged unit drops every byte until PlugNext.
        if (unplugged_)
            continue;
        if (!awake_) {
            // Asleep, only the recovery bytes "r" NUL wake the console; all else is lost.
            if (lastWasR_ && b == '\0') {
                awake_ = true;
                line_.clear();
                overlong_ = false;
            }
            // Only the byte just before counts, so the "r" must come directly before the NUL.
            lastWasR_ = b == 'r';
            continue;
        }
        // LF is dropped everywhere, so CR LF and a lone CR end a command alike, and a lone LF ends
        // nothing.
        if (b == '\n')
            continue;
        if (b == '\r') {
            replies.push_back(Execute(line_));
            line_.clear();
            overlong_ = false;
            // Bytes after a hang-up in this buffer are never looked at.
            if (replies.back().hangUp)
                break;
            continue;
        }
        // Past kMaxCommand the rest of the line is dropped, and overlong_ makes Execute refuse it
        // when the CR arrives.
        if (line_.size() < kMaxCommand)
            line_ += b;
        else
            overlong_ = true;
    }
    return replies;
}

bool Detector::PlugNext()
{
    // index_ starts at 1; with count 3, two calls succeed and the third returns false.
    if (index_ >= options_.count)
        return false;
    ++index_;
    // The first unit keeps the configured serial and MAC; each later one steps both by one.
    serial_ = IncrementTrailing(serial_, 10);
    mac_ = IncrementTrailing(mac_, 16);
    stored_.clear();
    line_.clear();
    overlong_ = false;
    unplugged_ = false;
    return true;
}

bool Detector::Matches(const std::string &pattern, const std::string &command,
                       const std::vector<std::string> &words) const
{
    // An empty pattern disables its option.
    if (pattern.empty())
        return false;
    // The pattern rpr matches only rpr with arguments, not its bare help form; any other pattern
    // must equal the whole line as received.
    if (pattern == "rpr")
        return words.size() > 1 && words[0] == "rpr";
    return command == pattern;
}

Reply Detector::Execute(const std::string &command)
{
    Reply reply;
    reply.command = command;
    const std::vector<std::string> words = SplitWords(command);

    // Hang-up is checked before silence and mute, so it still fires on a silent or muted console.
    if (Matches(options_.hangupAfter, command, words)) {
        reply.hangUp = true;
        return reply;
    }
    if (options_.silent || muted_)
        return reply;
    // The muting command itself gets no answer, and neither does any command after it.
    if (Matches(options_.muteAfter, command, words)) {
        muted_ = true;
        return reply;
    }

    reply.answered = true;
    // An empty line is answered with the prompt but never echoed.
    reply.echo = options_.echo && !command.empty();
    std::vector<std::string> &lines = reply.lines;

    // Feed clears overlong_ only after Execute returns, so it still describes this line.
    if (overlong_) {
        lines.push_back("Error: command too long");
        return reply;
    }
    if (words.empty())
        return reply; // an empty line only asks for the prompt

    const std::string &verb = words[0];
    if (verb == "svl") {
        if (words.size() == 2 && IsDecimal(words[1]))
            lines.push_back("Verbosity level set to " + words[1]);
        else
            lines.push_back("Error: usage: svl <level>");
    } else if (verb == "showhwid") {
        if (words.size() != 1) {
            lines.push_back("Error: showhwid takes no arguments");
        } else {
            lines.push_back("SN: " + serial_ + " - HW-version: " + options_.hw);
            lines.push_back("MAC: " + mac_);
            lines.push_back("Flash: 1024 kB, RAM: 192 kB");
        }
    } else if (verb == "ver") {
        if (words.size() != 1) {
            lines.push_back("Error: ver takes no arguments");
        } else {
            lines.push_back(options_.version);
            lines.push_back("Bootloader: V1.03");
            lines.push_back("Radio: 2.4 GHz, stack 3.2.1");
            lines.push_back("Sensors: CH4 O2 H2S CO");
        }
    } else if (verb == "rfd") {
        if (words.size() != 1) {
            lines.push_back("Error: rfd takes no arguments");
        } else if (!options_.noDone) {
            stored_.clear();
            lines.push_back("Done. Factory defaults restored.");
        }
    } else if (verb == "rpr" && words.size() == 1) {
        // Bare rpr prints help whose form depends on the scheme.
        switch (options_.scheme) {
        case Scheme::Ypif:
            lines.push_back(std::string("Example: rpr 037a VT-01 ") + kExampleKey);
            lines.push_back("Usage: rpr <netid> <tag> <key 1-16> <key 17-32>");
            break;
        case Scheme::Tagged:
            lines.push_back(std::string("Example: rpr 037a VT01-SN ") + kExampleKey);
            lines.push_back("Usage: rpr <netid> <tag> <key 1-16> <key 17-32>");
            break;
        case Scheme::KeyOnly:
            lines.push_back(std::string("Example: rpr 037a ") + kExampleKey);
            lines.push_back("Usage: rpr <netid> <key 1-16> <key 17-32>");
            break;
        case Scheme::None:
            lines.push_back("Usage: rpr <profile> <value>");
            lines.push_back("Radio provisioning is not available in this firmware");
            break;
        }
    } else if (verb == "rpr") {
        Provision(words, reply);
    } else {
        lines.push_back("Error: unknown command \"" + Printable(command) + "\"");
    }
    return reply;
}

void Detector::Provision(const std::vector<std::string> &words, Reply &reply)
{
    if (options_.scheme == Scheme::None) {
        reply.lines.push_back("Error: radio provisioning is not available in this firmware");
        return;
    }
    // Ypif and Tagged take a tag word and KeyOnly does not: tagged commands have 5 words with the
    // key halves at 3 and 4, key-only ones 4 words with them at 2 and 3.
    const bool tagged = options_.scheme != Scheme::KeyOnly;
    const std::size_t expected = tagged ? 5 : 4;
    // The network id must be 4 hex digits and each key half 16; the tag is not checked.
    if (words.size() != expected || !IsHex(words[1], 4) || !IsHex(words[expected - 2], 16) ||
        !IsHex(words[expected - 1], 16)) {
        reply.lines.push_back("Error: invalid rpr parameters");
        return;
    }
    if (options_.noDone)
        return;
    // failDetector is compared with the 1-based unit index.
    if (index_ == options_.failDetector) {
        // A faulty unit: the prompt alone, nothing stored, then taken off the line all the same.
        reply.failed = true;
        unplugged_ = true;
        reply.unplugged = true;
        return;
    }

    stored_ = "netid=" + words[1] + " tag=" + (tagged ? words[2] : std::string("-")) + " key=" +
              words[expected - 2] + words[expected - 1];
    reply.provisioned = "detector=" + std::to_string(index_) + " serial=" + serial_ + " mac=" + mac_ + " " +
                        stored_;
    reply.lines.push_back("Done. Provisioning data stored.");
    // A single unit stays plugged after provisioning; in batch mode it leaves the line so the next
    // can follow.
    if (options_.count > 1) {
        unplugged_ = true;
        reply.unplugged = true;
    }
}

} // namespace wgdsim
