#include "line/batch_list.h"

#include "line/network_id.h"
#include "line/whole_file.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace {

std::string trimmed(const std::string &text)
{
    auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto first = std::find_if_not(text.begin(), text.end(), blank);
    auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    return first < last ? std::string(first, last) : std::string();
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

bool ParseBatchList(const std::string &text, std::vector<BatchRow> &rows, std::string &error)
{
    // Spreadsheets save "CSV UTF-8" with a byte order mark, which would hide the header row.
    const bool marked = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    std::istringstream lines(marked ? text.substr(3) : text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        line = trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        std::string tag = line;
        std::string networkId;
        if (auto comma = line.find(','); comma != std::string::npos) {
            tag = trimmed(line.substr(0, comma));
            networkId = trimmed(line.substr(comma + 1));
        }
        if (rows.empty() && lowered(tag) == "tag")
            continue;  // a header row
        auto fail = [&](const std::string &why) {
            error = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        };
        if (tag.empty())
            return fail("no tag");
        if (tag.size() > BATCH_TAG_LIMIT)
            return fail("a tag takes at most 14 characters");
        BatchRow row{tag, std::nullopt, lineNumber};
        if (!networkId.empty()) {
            row.networkId = ParseNetworkId(networkId);
            if (!row.networkId)
                return fail("the network ID must be a number from 0 to 65535");
        }
        rows.push_back(row);
    }
    if (rows.empty()) {
        error = "the list holds no detector";
        return false;
    }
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
        error = "batch list " + path + ": " + error;
        return false;
    }
    rows = std::move(parsed);
    return true;
}
