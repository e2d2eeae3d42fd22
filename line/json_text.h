// JSON text written by hand, row by row, for lists too long to build as a document first.
#pragma once

#include <string>
#include <string_view>

// A JSON string of `text`, appended to `out`: always valid JSON and UTF-8, whatever the bytes (see
// AppendShownText). Returns true when the text held a control character or a byte that is not UTF-8.
// Cheaper than QJsonDocument, which costs several times the whole query a row.
bool AppendJsonString(std::string &out, std::string_view text);
