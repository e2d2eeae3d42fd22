#include "line/shown_text.h"

#include <cstddef>
#include <cstdint>

namespace {

const char HEX[] = "0123456789abcdef";

// The length of the UTF-8 sequence at the start of `text` and its code point, or 0 when it is not UTF-8
// (a stray continuation byte, a cut sequence, an overlong form, a surrogate, beyond U+10FFFF).
std::size_t DecodeOne(std::string_view text, std::uint32_t &code)
{
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, code = lead & 0x1fu, lowest = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, code = lead & 0x0fu, lowest = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, code = lead & 0x07u, lowest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3fu);
    }
    if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}

bool IsControl(std::uint32_t code)
{
    return code < 0x20 || (code >= 0x7f && code <= 0x9f);
}

void AppendHex(std::string &out, const char *prefix, unsigned value, int digits)
{
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += HEX[(value >> shift) & 0xf];
}

}  // namespace

bool AppendShownText(std::string &out, std::string_view text, TextForm form)
{
    bool changed = false;
    std::size_t at = 0;
    while (at < text.size()) {
        // Plain printable ASCII, nearly all of any text, goes over in one piece.
        std::size_t plain = at;
        while (plain < text.size() && text[plain] >= 0x20 && text[plain] < 0x7f &&
               (form != TextForm::Json || (text[plain] != '"' && text[plain] != '\\')))
            ++plain;
        out.append(text.data() + at, plain - at);
        at = plain;
        if (at == text.size())
            break;
        std::uint32_t code = 0;
        const std::size_t length = DecodeOne(text.substr(at), code);
        if (length == 0) {
            changed = true;
            if (form == TextForm::Json)
                out += "\xef\xbf\xbd";
            else
                AppendHex(out, "\\x", static_cast<unsigned char>(text[at]), 2);
            ++at;
            continue;
        }
        if (IsControl(code)) {
            changed = true;
            // \xHH would read as a byte that is not UTF-8 for a C1 control: those keep their code point.
            if (form == TextForm::Escaped && code < 0x80)
                AppendHex(out, "\\x", code, 2);
            else
                AppendHex(out, "\\u", code, 4);
        } else if (form == TextForm::Json && (code == '"' || code == '\\')) {
            out += '\\';
            out += static_cast<char>(code);
        } else {
            out.append(text.data() + at, length);
        }
        at += length;
    }
    return changed;
}

std::string ShownText(std::string_view text, bool *changed)
{
    std::string out;
    out.reserve(text.size());
    const bool was = AppendShownText(out, text, TextForm::Escaped);
    if (changed)
        *changed = was;
    return out;
}
