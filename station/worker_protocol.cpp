#include "station/worker_protocol.h"

#include "app/fixed_text.h"

#include <cstdio>
#include <cstdlib>

namespace {

bool PlainByte(unsigned char c)
{
    return c > 0x20 && c < 0x7f && c != '%';
}

const char *const EVENT_NAMES[] = {"identified", "approving", "sending", "provisioned",
                                   "unconfirmed", "failed", "reset"};
constexpr int EVENT_COUNT = 7;
constexpr int REASON_COUNT = 5;

std::optional<int> Number(const std::string &text)
{
    if (text.empty())
        return std::nullopt;
    char *end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || value < -1000000000L || value > 1000000000L)
        return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

std::string EncodeWord(const std::string &word)
{
    // An empty word still needs a place on the line.
    if (word.empty())
        return "%";
    std::string out;
    for (unsigned char c : word) {
        if (PlainByte(c)) {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

std::string DecodeWord(const std::string &word)
{
    if (word == "%")
        return {};
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '%' && i + 2 < word.size()) {
            int high = HexDigit(word[i + 1]);
            int low = HexDigit(word[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += word[i];
    }
    return out;
}

std::string ProtocolLine(const std::vector<std::string> &words)
{
    std::string line;
    for (const std::string &word : words) {
        if (!line.empty())
            line += ' ';
        line += EncodeWord(word);
    }
    return line;
}

std::vector<std::string> ProtocolWords(const std::string &line)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string::npos)
            end = line.size();
        if (end > start)
            words.push_back(DecodeWord(line.substr(start, end - start)));
        start = end + 1;
    }
    return words;
}

std::vector<std::string> ReportWords(const SequenceReport &report)
{
    return {EVENT_NAMES[static_cast<int>(report.event)],
            std::to_string(static_cast<int>(report.reason)),
            std::to_string(report.comPort),
            report.serialNumber,
            report.hwVersion,
            report.swVersion,
            report.macAddress,
            std::to_string(report.scheme),
            report.provisioningSupported ? "1" : "0",
            std::to_string(report.networkId),
            report.deviceTag,
            report.reuseTag ? "1" : "0",
            report.logWritten ? "1" : "0",
            std::to_string(report.ypifResult),
            report.ypifFile};
}

std::optional<SequenceReport> ReportFromWords(const std::vector<std::string> &words, std::size_t first)
{
    if (words.size() != first + 15)
        return std::nullopt;
    const std::string *w = &words[first];
    SequenceReport report;
    int event = -1;
    for (int i = 0; i < EVENT_COUNT; ++i)
        if (w[0] == EVENT_NAMES[i])
            event = i;
    auto reason = Number(w[1]);
    auto comPort = Number(w[2]);
    auto scheme = Number(w[7]);
    auto networkId = Number(w[9]);
    auto ypifResult = Number(w[13]);
    if (event < 0 || !reason || *reason < 0 || *reason >= REASON_COUNT || !comPort || !scheme || !networkId ||
        !ypifResult)
        return std::nullopt;
    report.event = static_cast<SequenceEvent>(event);
    report.reason = static_cast<FailReason>(*reason);
    report.comPort = *comPort;
    report.serialNumber = w[3];
    report.hwVersion = w[4];
    report.swVersion = w[5];
    report.macAddress = w[6];
    report.scheme = *scheme;
    report.provisioningSupported = w[8] == "1";
    report.networkId = *networkId;
    report.deviceTag = w[10];
    report.reuseTag = w[11] == "1";
    report.logWritten = w[12] == "1";
    report.ypifResult = *ypifResult;
    report.ypifFile = w[14];
    return report;
}
