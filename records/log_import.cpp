#include "records/log_import.h"

#include "line/device_tag.h"
#include "line/shown_text.h"
#include "records/record_states.h"

#include <QDateTime>

#include <charconv>

namespace {

constexpr std::size_t STAMP_SIZE = 21;  // "MM-DD-YYYY HH:MM:SS: "
constexpr unsigned MAX_NETWORK_ID = 65535;
constexpr std::size_t SHOWN_VALUE_SIZE = 24;
// The longest serial number, hardware and firmware version the tool keeps of a detector's answers.
constexpr std::size_t SHORT_TEXT_LIMIT = 31;
constexpr std::size_t VERSION_TEXT_LIMIT = 127;

// A value of the log for a message: short, and shown as every stored value is (control characters escaped).
std::string shown(const std::string &value)
{
    std::string out = ShownText(std::string_view(value).substr(0, SHOWN_VALUE_SIZE));
    return value.size() > SHOWN_VALUE_SIZE ? out + "..." : out;
}

// The log's local month-day-year stamp as UTC ISO 8601; empty when the line does not start with one.
std::string stampTime(const std::string &line)
{
    if (line.size() <= STAMP_SIZE || line.compare(19, 2, ": ") != 0)
        return {};
    QDateTime local = QDateTime::fromString(QString::fromLatin1(line.data(), 19), QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    if (!local.isValid())
        return {};
    return local.toUTC().toString(Qt::ISODate).toStdString();
}

// Takes "NAME=value" up to `next` off the front of `rest`.
bool take(std::string &rest, const std::string &name, const std::string &next, std::string &value)
{
    if (rest.rfind(name, 0) != 0)
        return false;
    std::size_t end = rest.find(next, name.size());
    if (end == std::string::npos)
        return false;
    value = rest.substr(name.size(), end - name.size());
    rest = rest.substr(end + next.size());
    return true;
}

// A network ID written in `base`: the whole text one number from 0 to 65535; else the reason.
std::string networkIdFrom(const std::string &text, int base, int &networkId)
{
    unsigned value = 0;
    const char *end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || stop != end || (error != std::errc() && error != std::errc::result_out_of_range))
        return "the network ID \"" + shown(text) + "\" is not a number";
    if (error == std::errc::result_out_of_range || value > MAX_NETWORK_ID)
        return "the network ID " + shown(text) + " is out of range (0 to 65535)";
    networkId = static_cast<int>(value);
    return {};
}

std::string keyProblem(const std::string &key)
{
    bool hex = key.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    return key.size() == 32 && hex ? std::string() : "the join key is not 32 hexadecimal digits";
}

// "0013:A200:41B7:C9E5,7C 82 ...,890": the triple that ends tagged and key-only records.
std::string takeTriple(const std::string &triple, EventRow &row, std::string &rawMac)
{
    std::size_t first = triple.find(',');
    std::size_t last = triple.rfind(',');
    if (first == std::string::npos || last == first)
        return "the MAC, join key and network ID are not all there";
    rawMac = triple.substr(0, first);
    row.mac = RecordsStore::NormalizedMac(rawMac);
    if (row.mac.empty())
        return "the MAC is missing";
    for (char c : triple.substr(first + 1, last - first - 1))
        if (c != ' ')
            row.joinKey += c;
    std::string problem = networkIdFrom(triple.substr(last + 1), 10, row.networkId);
    return problem.empty() ? keyProblem(row.joinKey) : problem;
}

// One record after its stamp; `next` is the following line (null at the end of the log), which a key-only
// record takes as its triple. Empty when the record was read, else why not.
std::string parseRecord(const std::string &body, const std::string *next, EventRow &row, bool &usedNext,
                        std::string &rawMac)
{
    std::string rest = body;
    if (!take(rest, "SN=", ", HWVER=", row.serial) || !take(rest, "", ", SWVER=", row.hwVersion))
        return "not a record of the tool";
    // The firmware text may hold anything: the record's own ending is found from the back.
    const std::string reset = ", Reset to factory default.";
    const std::string triple = ", MAC,JoinKey,NetworkID=";
    std::size_t at;
    if (rest.ends_with(reset) && (at = rest.rfind(", MAC=")) != std::string::npos) {
        row.swVersion = rest.substr(0, at);
        rawMac = rest.substr(at + 6, rest.size() - reset.size() - at - 6);
        row.mac = RecordsStore::NormalizedMac(rawMac);
        row.state = RecordState::RESET;
        return row.mac.empty() ? "the MAC is missing" : "";
    }
    row.state = RecordState::PROVISIONED;
    if (rest.ends_with(triple)) {
        row.scheme = "key-only";
        row.swVersion = rest.substr(0, rest.size() - triple.size());
        if (!next)
            return "the key-only record ends without its second line";
        std::string problem = takeTriple(*next, row, rawMac);
        if (!problem.empty())
            return problem + " (the key-only record's second line)";
        usedNext = true;
        return {};
    }
    if ((at = rest.rfind(triple)) != std::string::npos) {
        std::size_t tagAt = rest.rfind(", DeviceTag=", at);
        if (tagAt == std::string::npos)
            return "the device tag is missing";
        row.scheme = "tagged";
        row.swVersion = rest.substr(0, tagAt);
        row.tag = rest.substr(tagAt + 12, at - tagAt - 12);
        return takeTriple(rest.substr(at + triple.size()), row, rawMac);
    }
    std::size_t macAt = rest.rfind(", MAC=");
    if (macAt == std::string::npos)
        return "not a record of the tool";
    row.scheme = "ypif";
    row.swVersion = rest.substr(0, macAt);
    std::string fields = rest.substr(macAt + 2);
    std::string mac, network;
    if (!take(fields, "MAC=", ", NetworkID=", mac) || !take(fields, "", ", DeviceTag=", network) ||
        !take(fields, "", ", JoinKey=", row.tag))
        return "the YPIF record is incomplete";
    rawMac = mac;
    row.mac = RecordsStore::NormalizedMac(mac);
    if (row.mac.empty())
        return "the MAC is missing";
    row.joinKey = fields;
    std::string problem = networkIdFrom(network, 16, row.networkId);
    return problem.empty() ? keyProblem(row.joinKey) : problem;
}

// The MAC as the tool writes it: 16 hexadecimal digits, in groups of four with ":" between or without.
std::string macProblem(const std::string &mac)
{
    std::string digits;
    for (char c : mac)
        if (c != ':')
            digits += c;
    bool hex = digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    return digits.size() == 16 && hex ? std::string() : "the MAC \"" + shown(mac) + "\" is not 16 hexadecimal digits";
}

// Every field held to what the tool itself writes, so nothing else reaches the records: texts the tool reads
// from a detector are bounded and hold no control characters, a tag follows the one tag rule.
std::string fieldProblem(const EventRow &row, const std::string &rawMac)
{
    if (std::string problem = macProblem(rawMac); !problem.empty())
        return problem;
    const struct {
        const char *name;
        const std::string &value;
        std::size_t limit;
    } texts[] = {{"serial number", row.serial, SHORT_TEXT_LIMIT},
                 {"hardware version", row.hwVersion, SHORT_TEXT_LIMIT},
                 {"firmware version", row.swVersion, VERSION_TEXT_LIMIT}};
    for (const auto &text : texts) {
        if (text.value.size() > text.limit)
            return std::string("the ") + text.name + " is longer than the tool writes (" + std::to_string(text.limit) +
                   " characters)";
        for (char c : text.value)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                return std::string("the ") + text.name + " holds a control character";
    }
    if (row.scheme != "key-only" && row.state != RecordState::RESET) {
        if (std::string problem = DeviceTagProblem(row.tag); !problem.empty())
            return "the device tag \"" + shown(row.tag) + "\" " + problem;
    }
    return {};
}

}  // namespace

LogImport ParseProvisioningLog(const std::string &text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    LogImport result;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (line.empty())
            continue;
        std::string time = stampTime(line);
        if (time.empty()) {
            result.skipped.push_back({i + 1, "not a record of the tool."});
            continue;
        }
        EventRow row;
        bool usedNext = false;
        const std::string *next = i + 1 < lines.size() ? &lines[i + 1] : nullptr;
        std::string rawMac;
        std::string problem = parseRecord(line.substr(STAMP_SIZE), next, row, usedNext, rawMac);
        if (problem.empty())
            problem = fieldProblem(row, rawMac);
        if (!problem.empty()) {
            result.skipped.push_back({i + 1, problem + "."});
            continue;
        }
        row.time = time;
        row.stateTime = time;
        row.importKey = usedNext ? line + "\n" + *next : line;
        if (usedNext)
            ++i;
        result.rows.push_back(std::move(row));
    }
    return result;
}
