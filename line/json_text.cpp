/*
 * Wraps AppendShownText's JSON form in quotes, passing on its changed flag.
 */
#include "line/json_text.h"

#include "line/shown_text.h"

bool AppendJsonString(std::string &out, std::string_view text)
{
    out += '"';
    const bool changed = AppendShownText(out, text, TextForm::Json);
    out += '"';
    return changed;
}
