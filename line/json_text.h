// JSON text written by hand, row by row, for lists too long to build as a document first.
#pragma once

#include <string>
#include <string_view>

// A JSON string of `text` (valid UTF-8, as the store gives it), appended to `out`: quotes, backslashes and
// control characters escaped. Cheaper than QJsonDocument, which costs several times the whole query a row.
void AppendJsonString(std::string &out, std::string_view text);
