/*
 * Turns the command line into an Options value and supplies the help text. ParseOptions walks argv
 * once, taking each option's value from after "=" in the same argument or from the next argument.
 * Numbers go through ParseLong and ParseSeconds, which refuse empty text, trailing characters,
 * overflow and values out of range. A repeated option overwrites the earlier value. Once every
 * argument is read, --ports-dir and --com must have been given, and --fail-detector may not exceed
 * --count.
 */
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace wgdsim {

// Returns a pointer to a string literal, so it stays valid for the whole run and must not be
// freed.
const char *UsageText()
{
    return R"(Usage: wgd-sim --ports-dir DIR --com N [options]

Plays the serial console of a wireless gas detector on a pseudo-terminal and links
the terminal as DIR/COM<N>. Prints "ready <link path> <slave path>" when the link is
in place; removes the link and exits 0 on SIGTERM or SIGINT.

Required:
  --ports-dir DIR        folder for the link (created if missing)
  --com N                port number; the link is DIR/COM<N> (a stale link is replaced)

Detector:
  --scheme S             ypif | tagged | key-only | none     (default ypif)
                         the provisioning form the firmware takes; none: no provisioning
  --serial S             serial number                     (default WGD23110042)
  --hw H                 hardware version                  (default C3)
  --mac M                MAC address                       (default 0013A20041B7C9E5)
  --version "LINE"       first line of the "ver" answer
  --count N              serve N detectors one after another: after each successful
                         provisioning command it is unplugged for about 1 s, then the
                         next detector answers, serial number and MAC incremented by
                         one; after the N-th it stays unplugged. Default 1: the same
                         detector forever, never unplugged.
  --fail-detector K      detector K (1-based, at most N of --count) answers the
                         provisioning command with the prompt alone, no "Done." line,
                         stores nothing and is unplugged like a provisioned one

Console:
  --echo on|off          echo each command line before its answer (default on)
  --eol crlf|cr|lf-inside
                         line end of the lines it sends (default crlf); lf-inside ends
                         answer lines with CR LF and puts an LF in their middle
  --silent               never answers anything
  --wake-on-recovery     silent until it receives the bytes 0x72 0x00, then normal
  --no-done              answers rfd and rpr without their "Done." line
  --delay SECONDS        every answer starts that much later (echo comes at once)
  --byte-at-a-time       writes each byte on its own, 2 ms apart
  --garbage N            N lines of random bytes (NUL included, no CR or LF) before
                         each answer
  --long-line N          N bytes without any line end before each answer
  --hangup-after CMD     on receiving CMD, closes its side of the terminal and exits 0
                         without answering; CMD "rpr" means any rpr with arguments,
                         any other CMD must match the whole command line
  --mute-after CMD       from CMD on (same matching) answers nothing, port stays open
  --stream BAUD          once its first prompt is out, logs numbered gas readings
                         ("#0000001 CH4 ..."), paced as if sent at BAUD (10 bits per
                         byte); 0: as fast as the terminal takes them. Commands are
                         still answered, between two readings. The stream ends with
                         "End of stream: <n> lines" and a prompt
  --stream-seconds S     how long the stream lasts (default 60)
  --stream-lines N       ends the stream after N readings, if its time is not up before

Output:
  --transcript FILE      every byte received: one line per read chunk,
                         "<seconds since start, %.6f> <hex bytes separated by blanks>";
                         lines starting with "#" note what it did
  --help                 this text
  Standard output has one line per event: "ready <link> <slave>", "provisioned
  detector=<i> serial=<s> mac=<m> netid=<4 hex> tag=<tag or -> key=<32 hex>",
  "plugged detector=<i> serial=<s> mac=<m>", "failed detector=<i> serial=<s> mac=<m>"
  (--fail-detector), "done" (all detectors served), "hangup".

Console commands: CR alone (prompt), "svl <n>", "showhwid", "ver", "rpr", "rfd",
"rpr <4 hex> <tag> <16 hex> <16 hex>" (ypif, tagged), "rpr <4 hex> <16 hex> <16 hex>"
(key-only). Every answer ends with the prompt "WGD> ".
)";
}

namespace {

// Accepts base-10 text only when all of it is a number within [min, max]; on any failure value is
// left untouched, so the caller's default survives.
bool ParseLong(std::string_view text, long min, long max, long &value)
{
    std::string copy(text);
    if (copy.empty())
        return false;
    char *end = nullptr;
    // errno is cleared first because strtol sets it on overflow but never clears it; a stale errno
    // from an earlier call would refuse good input.
    errno = 0;
    long parsed = std::strtol(copy.c_str(), &end, 10);
    // *end must reach the terminator: "12x" stops at 'x' and is refused, while strtol skips
    // leading blanks and takes a sign, so " +7" reads as 7 and "-1" reaches the range check.
    if (errno != 0 || *end != '\0' || parsed < min || parsed > max)
        return false;
    value = parsed;
    return true;
}

// Same checks for a decimal number of seconds between 0 and 3600; strtod also reads "inf" and
// "nan", which isfinite then refuses.
bool ParseSeconds(std::string_view text, double &value)
{
    std::string copy(text);
    if (copy.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    double parsed = std::strtod(copy.c_str(), &end);
    // Worked cases: "1.5" gives 1.5, while "-0.1", "3600.5" and "2s" are refused and value keeps
    // its old contents.
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed) || parsed < 0.0 || parsed > 3600.0)
        return false;
    value = parsed;
    return true;
}

} // namespace

// Returns 1 as soon as --help or -h appears, printing nothing and skipping later arguments and the
// required-option check; -1 with error set at the first bad argument; 0 when everything is read
// and checked.
int ParseOptions(int argc, char **argv, Options &options, std::string &error)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view value;
        bool hasInlineValue = false;
        // Only arguments starting with "--" are split, at the first '=': "--serial=A=B" yields the
        // name "--serial" and the value "A=B", while "-h=x" stays whole and is reported as
        // unknown.
        if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasInlineValue = true;
        }
        // An inline value is used even when empty; otherwise the next argument is consumed by
        // advancing i, whatever it looks like, so "--serial --hw" sets the serial to the text
        // "--hw".
        auto takeValue = [&](std::string_view &out) {
            if (hasInlineValue) {
                out = value;
                return true;
            }
            if (i + 1 >= argc) {
                error = std::string(arg) + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        // Switches refuse the "=value" form, so "--silent=yes" is an error instead of being
        // quietly accepted.
        auto flag = [&]() {
            if (hasInlineValue) {
                error = std::string(arg) + " takes no value";
                return false;
            }
            return true;
        };
        auto bad = [&](std::string_view v) {
            error = "bad value for " + std::string(arg) + ": \"" + std::string(v) + "\"";
            return -1;
        };

        std::string_view v;
        if (arg == "--help" || arg == "-h") {
            return 1;
        } else if (arg == "--ports-dir") {
            if (!takeValue(v))
                return -1;
            // An empty folder, as from "--ports-dir=", is reported as a bad value here rather than
            // as a missing option by the final check.
            if (v.empty())
                return bad(v);
            options.portsDir = v;
        } else if (arg == "--com") {
            long n = 0;
            if (!takeValue(v))
                return -1;
            // Negative numbers are refused, so com stays below 0 only when --com never appears,
            // which the final check reports.
            if (!ParseLong(v, 0, 999999, n))
                return bad(v);
            options.com = static_cast<int>(n);
        } else if (arg == "--scheme") {
            if (!takeValue(v))
                return -1;
            if (v == "ypif")
                options.scheme = Scheme::Ypif;
            else if (v == "tagged")
                options.scheme = Scheme::Tagged;
            else if (v == "key-only")
                options.scheme = Scheme::KeyOnly;
            else if (v == "none")
                options.scheme = Scheme::None;
            else
                return bad(v);
        } else if (arg == "--serial" || arg == "--hw" || arg == "--mac" || arg == "--version") {
            if (!takeValue(v))
                return -1;
            // The four text options share one branch: the conditional chain binds field to the
            // member named, and any text, empty included, is stored without a format check.
            std::string &field = arg == "--serial" ? options.serial
                                 : arg == "--hw"   ? options.hw
                                 : arg == "--mac"  ? options.mac
                                                   : options.version;
            field = v;
        } else if (arg == "--echo") {
            if (!takeValue(v))
                return -1;
            if (v == "on")
                options.echo = true;
            else if (v == "off")
                options.echo = false;
            else
                return bad(v);
        } else if (arg == "--eol") {
            if (!takeValue(v))
                return -1;
            if (v == "crlf")
                options.eol = LineEnd::CrLf;
            else if (v == "cr")
                options.eol = LineEnd::Cr;
            else if (v == "lf-inside")
                options.eol = LineEnd::LfInside;
            else
                return bad(v);
        } else if (arg == "--silent") {
            if (!flag())
                return -1;
            options.silent = true;
        } else if (arg == "--wake-on-recovery") {
            if (!flag())
                return -1;
            options.wakeOnRecovery = true;
        } else if (arg == "--no-done") {
            if (!flag())
                return -1;
            options.noDone = true;
        } else if (arg == "--byte-at-a-time") {
            if (!flag())
                return -1;
            options.byteAtATime = true;
        } else if (arg == "--delay") {
            if (!takeValue(v))
                return -1;
            if (!ParseSeconds(v, options.delay))
                return bad(v);
        } else if (arg == "--garbage") {
            long n = 0;
            if (!takeValue(v))
                return -1;
            if (!ParseLong(v, 0, 1000, n))
                return bad(v);
            options.garbage = static_cast<int>(n);
        } else if (arg == "--long-line") {
            if (!takeValue(v))
                return -1;
            // Parsed straight into the long field; the default 0 adds no filler bytes.
            if (!ParseLong(v, 0, 1000000, options.longLine))
                return bad(v);
        } else if (arg == "--hangup-after" || arg == "--mute-after") {
            // Both commands are stored verbatim, empty included; the conditional below picks which
            // field the value lands in.
            if (!takeValue(v))
                return -1;
            (arg == "--hangup-after" ? options.hangupAfter : options.muteAfter) = v;
        } else if (arg == "--transcript") {
            if (!takeValue(v))
                return -1;
            if (v.empty())
                return bad(v);
            options.transcript = v;
        } else if (arg == "--count") {
            if (!takeValue(v))
                return -1;
            // Count starts at 1, so there is always at least one detector and the final
            // --fail-detector check can compare against it.
            if (!ParseLong(v, 1, 1000000, options.count))
                return bad(v);
        } else if (arg == "--fail-detector") {
            if (!takeValue(v))
                return -1;
            // 0 cannot be given here; it is only the default, meaning no failing detector.
            if (!ParseLong(v, 1, 1000000, options.failDetector))
                return bad(v);
        } else if (arg == "--stream") {
            if (!takeValue(v))
                return -1;
            // 0 is allowed and means unpaced; the -1 default, which means no stream, cannot be set
            // from the command line.
            if (!ParseLong(v, 0, 100000000, options.streamBaud))
                return bad(v);
        } else if (arg == "--stream-seconds") {
            if (!takeValue(v))
                return -1;
            if (!ParseSeconds(v, options.streamSeconds))
                return bad(v);
        } else if (arg == "--stream-lines") {
            if (!takeValue(v))
                return -1;
            // At least 1 when given; the 0 default means only the time ends the stream.
            if (!ParseLong(v, 1, 1000000000, options.streamLines))
                return bad(v);
        } else {
            // Quotes the whole argument, "=value" included, so the message shows exactly what was
            // typed.
            error = "unknown option " + std::string(argv[i]);
            return -1;
        }
    }
    if (options.portsDir.empty() || options.com < 0) {
        error = "--ports-dir and --com are required";
        return -1;
    }
    // Checked after the loop, so order does not matter: "--fail-detector 3 --count 2" fails asking
    // for --count 3 or more, while the default failDetector 0 always passes since count is at
    // least 1.
    if (options.failDetector > options.count) {
        error = "--fail-detector " + std::to_string(options.failDetector) + " needs --count " +
                std::to_string(options.failDetector) + " or more";
        return -1;
    }
    return 0;
}

} // namespace wgdsim
