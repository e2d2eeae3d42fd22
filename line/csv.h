// Comma-separated values as spreadsheets open them, for every table the tools export.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One cell: quoted when it holds a comma, a quote or a line break; a cell starting with =, +, -, @, a tab
// or a carriage return gets a leading ' so that a spreadsheet shows it as text and never runs it as a formula.
std::string CsvField(std::string_view text);
// The same cell appended to `out`, for tables written row by row.
void AppendCsvField(std::string &out, std::string_view text);
// The cells joined by commas, without the line's end.
std::string CsvLine(const std::vector<std::string> &cells);
