// Text the tool did not write itself (a row another program put in the records, a name typed on the command
// line) on its way to a terminal or an export: valid UTF-8, and no control character left raw, whatever the
// bytes were. Every output of stored text goes through here.
#pragma once

#include <string>
#include <string_view>

enum class TextForm {
    // For people and plain files (tables, CSV, messages): a control character or a byte that is not UTF-8
    // becomes \xHH (C1 controls \u0080 to \u009f as \uHHHH); everything else is kept as it is.
    Escaped,
    // Inside a JSON string: quotes and backslashes escaped, control characters as \u00HH, a byte that is not
    // UTF-8 replaced by U+FFFD.
    Json,
};

// Appends `text` in that form to `out`. Returns true when the text held a control character or a byte that
// is not UTF-8 (in JSON, quotes and backslashes alone do not count).
bool AppendShownText(std::string &out, std::string_view text, TextForm form);

// The same as a new string; `changed`, when given, is set as AppendShownText returns.
std::string ShownText(std::string_view text, bool *changed = nullptr);
