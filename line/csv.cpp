/*
 * CsvField and CsvLine both go through AppendCsvField, which decides quoting once per cell and
 * then writes it, so a whole line is built in one string.
 */
#include "line/csv.h"

#include <algorithm>

namespace {

// A plain loop: find_first_of with a set of characters searches the set once per character of the text.
bool NeedsQuotes(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
}

}  // namespace

void AppendCsvField(std::string &out, std::string_view text)
{
    bool quoted = NeedsQuotes(text);
    if (quoted)
        out += '"';
    // The ' goes after the opening quote, inside the cell: "=1,2" is written as "'=1,2" in quotes,
    // and -5 becomes '-5 unquoted.
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        out += '\'';
    if (!quoted) {
        out += text;
        return;
    }
    for (char c : text) {
        out += c;
        if (c == '"')
            out += '"';
    }
    out += '"';
}

std::string CsvField(std::string_view text)
{
    std::string field;
    AppendCsvField(field, text);
    return field;
}

std::string CsvLine(const std::vector<std::string> &cells)
{
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += ',';
        AppendCsvField(line, cells[i]);
    }
    return line;
}
