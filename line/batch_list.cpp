/*
 * Turns a batch list of detectors, a comma-separated text, into BatchRow values. ParseBatchList
 * drops a UTF-8 byte order mark, splits the lines, and skips blank lines and '#' comments. If the
 * first remaining row names a known layout, it is taken as the header; otherwise the list is read
 * as tags. Each row is checked by readRow and then against the rows before it, and every fault is
 * collected with its line number. LoadBatchFile reads a size-limited file before parsing.
 * RowOfDetector and NamesDetectors work on the parsed rows.
 */
#include "line/batch_list.h"

#include "line/network_id.h"
#include "line/whole_file.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

namespace {

// Tags rows are tag[,network_id]. Serials and Macs rows put the serial number or MAC before the
// tag.
enum class ListKind { Tags, Serials, Macs };

constexpr std::size_t SERIAL_LIMIT = 32;

// Only spaces and tabs are removed; a line of nothing but blanks gives an empty string.
std::string trimmed(const std::string &text)
{
    auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
    auto first = std::find_if_not(text.begin(), text.end(), blank);
    auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string raised(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The lines of `text`, whichever of LF, CR LF and CR ends them.
std::vector<std::string> splitLines(const std::string &text)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') {
            line += text[i];
            continue;
        }
        // A CR LF pair counts as one line end, so "a\r\nb\rc" gives a, b, c. Empty lines are kept
        // so that an index plus one is the line number in the file.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        lines.push_back(std::move(line));
        line.clear();
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

// Every comma splits, with no quoting. "a,,b" gives a, an empty cell and b; "a," gives a and an
// empty cell. A line with no comma is one cell, so row[0] always exists.
std::vector<std::string> cells(const std::string &line)
{
    std::vector<std::string> found;
    std::size_t start = 0;
    for (std::size_t comma = line.find(','); ; comma = line.find(',', start)) {
        found.push_back(trimmed(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos)
            return found;
        start = comma + 1;
    }
}

// Matching ignores case. "tag", "tag,network_id", "Serial,Tag" and "mac,tag,network_id" are
// headers. "tag,x" is not a header and is read as data.
std::optional<ListKind> headerKind(const std::vector<std::string> &row)
{
    const std::string first = lowered(row[0]);
    const bool idColumn = row.size() == 1 || lowered(row.back()) == "network_id";
    if (first == "tag" && row.size() <= 2 && idColumn)
        return ListKind::Tags;
    if ((first == "serial" || first == "mac") && row.size() >= 2 && row.size() <= 3 && lowered(row[1]) == "tag" &&
        (row.size() == 2 || lowered(row[2]) == "network_id"))
        return first == "serial" ? ListKind::Serials : ListKind::Macs;
    return std::nullopt;
}

// Exactly 16 hex digits with no separators, so "00:11:..." fails.
bool isMac(const std::string &text)
{
    return text.size() == 16 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

bool isSerial(const std::string &text)
{
    return !text.empty() && text.size() <= SERIAL_LIMIT && std::all_of(text.begin(), text.end(), IsDeviceTagCharacter);
}

// The row the cells make in a list of `kind`, or why not.
std::string readRow(ListKind kind, const std::vector<std::string> &row, BatchRow &made)
{
    // The tag column is 0 in a tag list and 1 otherwise, with at most one network ID column after
    // it.
    const std::size_t tagAt = kind == ListKind::Tags ? 0 : 1;
    if (row.size() > tagAt + 2)
        return "more columns than the list's header names";
    if (kind != ListKind::Tags) {
        if (row.size() < 2)
            return kind == ListKind::Serials ? "no tag after the serial number" : "no tag after the MAC";
        if (kind == ListKind::Serials && !isSerial(row[0]))
            return "the serial number is not 1 to 32 letters, digits and punctuation of ASCII";
        if (kind == ListKind::Macs && !isMac(row[0]))
            return "the MAC is not 16 hex digits";
        (kind == ListKind::Serials ? made.serial : made.mac) = kind == ListKind::Macs ? raised(row[0]) : row[0];
    }
    made.tag = row[tagAt];
    if (const std::string why = DeviceTagProblem(made.tag); !why.empty())
        return "the tag " + why;
    // An empty network ID cell leaves networkId unset. Zero is refused apart from numbers that do
    // not parse.
    if (row.size() > tagAt + 1 && !row[tagAt + 1].empty()) {
        made.networkId = ParseNetworkId(row[tagAt + 1]);
        if (!made.networkId)
            return "the network ID must be a number from 1 to 65535";
        if (*made.networkId == 0)
            return "the network ID can not be 0";
    }
    return {};
}

}  // namespace

// On any fault rows is left unchanged, and error holds one "line N: why" per bad row.
bool ParseBatchList(const std::string &text, std::vector<BatchRow> &rows, std::string &error)
{
    // Spreadsheets save "CSV UTF-8" with a byte order mark, which would hide the header row.
    const bool marked = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    const std::vector<std::string> lines = splitLines(marked ? text.substr(3) : text);
    ListKind kind = ListKind::Tags;
    bool first = true;
    std::vector<BatchRow> parsed;
    std::set<std::string> tags, detectors;
    std::string faults;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = trimmed(lines[i]);
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> row = cells(line);
        // Only the first row that is neither blank nor a comment can be a header. If it matches no
        // header, it is read as a row of a tag list.
        if (std::exchange(first, false)) {
            if (std::optional<ListKind> header = headerKind(row)) {
                kind = *header;
                continue;
            }
        }
        BatchRow made;
        // Numbers count every line from 1, including blanks, comments and the header. A byte order
        // mark adds no line.
        made.lineNumber = static_cast<int>(i) + 1;
        std::string why = readRow(kind, row, made);
        // Duplicates are checked only for rows that are otherwise valid. A repeated tag stops the
        // check before its detector is recorded.
        if (why.empty() && !tags.insert(made.tag).second)
            why = "the tag " + made.tag + " is in the list twice";
        if (why.empty() && kind != ListKind::Tags && !detectors.insert(made.serial + made.mac).second)
            why = std::string(kind == ListKind::Serials ? "the serial number" : "the MAC") + " is in the list twice";
        if (!why.empty())
            faults += (faults.empty() ? "" : "\n") + ("line " + std::to_string(made.lineNumber) + ": " + why);
        else
            parsed.push_back(std::move(made));
    }
    if (!faults.empty()) {
        error = faults;
        return false;
    }
    // A list holding only a header and comments is refused.
    if (parsed.empty()) {
        error = "the list holds no detector";
        return false;
    }
    rows = std::move(parsed);
    return true;
}

bool LoadBatchFile(const std::string &path, std::vector<BatchRow> &rows, std::string &error)
{
    std::string text;
    if (const std::string why = ReadWholeFile(path, LIST_FILE_LIMIT, text); !why.empty()) {
        error = "batch list " + path + " " + why;
        return false;
    }
    std::vector<BatchRow> parsed;
    if (!ParseBatchList(text, parsed, error)) {
        error = "batch list " + path + ":\n" + error;
        return false;
    }
    rows = std::move(parsed);
    return true;
}

// Returns the first row whose non-empty serial equals serial, or whose non-empty MAC equals mac in
// upper case. Returns null if no row matches.
const BatchRow *RowOfDetector(const std::vector<BatchRow> &rows, const std::string &serial, const std::string &mac)
{
    for (const BatchRow &row : rows)
        if ((!row.serial.empty() && row.serial == serial) || (!row.mac.empty() && row.mac == raised(mac)))
            return &row;
    return nullptr;
}

// One list has one kind, so the first row alone decides. An empty list gives false.
bool NamesDetectors(const std::vector<BatchRow> &rows)
{
    return !rows.empty() && (!rows.front().serial.empty() || !rows.front().mac.empty());
}
