#include "records/log_import.h"

#include <QDateTime>

#include <sstream>

namespace {

constexpr std::size_t STAMP_SIZE = 21;  // "MM-DD-YYYY HH:MM:SS: "

// The log's local month-day-year stamp as UTC ISO 8601; empty when the line does not start with one.
std::string stampTime(const std::string &line)
{
    if (line.size() <= STAMP_SIZE || line.compare(19, 2, ": ") != 0)
        return {};
    QDateTime local = QDateTime::fromString(QString::fromStdString(line.substr(0, 19)), QStringLiteral("MM-dd-yyyy HH:mm:ss"));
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

// "0013:A200:41B7:C9E5,7C 82 ...,890": the triple that ends tagged and key-only records.
bool takeTriple(const std::string &triple, EventRow &row)
{
    std::size_t first = triple.find(',');
    std::size_t last = triple.rfind(',');
    if (first == std::string::npos || last == first)
        return false;
    row.mac = RecordsStore::NormalizedMac(triple.substr(0, first));
    for (char c : triple.substr(first + 1, last - first - 1))
        if (c != ' ')
            row.joinKey += c;
    std::string network = triple.substr(last + 1);
    if (network.empty() || network.find_first_not_of("0123456789") != std::string::npos)
        return false;
    row.networkId = std::stoi(network);
    return !row.mac.empty() && row.joinKey.size() == 32;
}

// One record after its stamp; `next` is the following line, which a key-only record takes as its triple.
bool parseRecord(const std::string &body, const std::string &next, EventRow &row, bool &usedNext)
{
    std::string rest = body;
    if (!take(rest, "SN=", ", HWVER=", row.serial) || !take(rest, "", ", SWVER=", row.hwVersion))
        return false;
    // The firmware text may hold anything: the record's own ending is found from the back.
    const std::string reset = ", Reset to factory default.";
    const std::string triple = ", MAC,JoinKey,NetworkID=";
    std::size_t at;
    if (rest.ends_with(reset) && (at = rest.rfind(", MAC=")) != std::string::npos) {
        row.swVersion = rest.substr(0, at);
        row.mac = RecordsStore::NormalizedMac(rest.substr(at + 6, rest.size() - reset.size() - at - 6));
        row.state = "reset";
        return true;
    }
    row.state = "provisioned";
    if (rest.ends_with(triple)) {
        row.scheme = "key-only";
        row.swVersion = rest.substr(0, rest.size() - triple.size());
        usedNext = true;
        return takeTriple(next, row);
    }
    if ((at = rest.rfind(triple)) != std::string::npos) {
        std::size_t tagAt = rest.rfind(", DeviceTag=", at);
        if (tagAt == std::string::npos)
            return false;
        row.scheme = "tagged";
        row.swVersion = rest.substr(0, tagAt);
        row.tag = rest.substr(tagAt + 12, at - tagAt - 12);
        return takeTriple(rest.substr(at + triple.size()), row);
    }
    std::size_t macAt = rest.rfind(", MAC=");
    if (macAt == std::string::npos)
        return false;
    row.scheme = "ypif";
    row.swVersion = rest.substr(0, macAt);
    std::string fields = rest.substr(macAt + 2);
    std::string mac, network;
    if (!take(fields, "MAC=", ", NetworkID=", mac) || !take(fields, "", ", DeviceTag=", network) ||
        !take(fields, "", ", JoinKey=", row.tag))
        return false;
    row.mac = RecordsStore::NormalizedMac(mac);
    row.joinKey = fields;
    bool ok = false;
    row.networkId = QString::fromStdString(network).toInt(&ok, 16);
    return ok && row.joinKey.size() == 32;
}

}  // namespace

LogImport ParseProvisioningLog(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    LogImport result;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (line.empty())
            continue;
        std::string time = stampTime(line);
        EventRow row;
        bool usedNext = false;
        const std::string &next = i + 1 < lines.size() ? lines[i + 1] : std::string();
        if (time.empty() || !parseRecord(line.substr(STAMP_SIZE), next, row, usedNext)) {
            result.skipped.push_back(line);
            continue;
        }
        row.time = time;
        row.stateTime = time;
        row.importKey = usedNext ? line + "\n" + next : line;
        if (usedNext)
            ++i;
        result.rows.push_back(std::move(row));
    }
    return result;
}
