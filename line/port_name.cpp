/*
 * Reads port names as typed: ParsePortNumber strips an optional COM prefix in any case and hands
 * the digits to ParseBoundedNumber, and ParsePortList splits on commas and calls it for each
 * piece.
 */
#include "line/port_name.h"

#include "line/checked_number.h"

#include <cctype>

std::optional<int> ParsePortNumber(std::string_view text)
{
    auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    // The prefix is taken only with at least one character after it, so "COM" alone stays whole
    // and then fails as a number.
    if (text.size() > 3 && upper(text[0]) == 'C' && upper(text[1]) == 'O' && upper(text[2]) == 'M')
        text.remove_prefix(3);
    // Nine digits at most, so a long run of leading zeros is not taken for a small number.
    if (text.size() > 9)
        return std::nullopt;
    std::optional<long long> number = ParseBoundedNumber(text, 1, PORT_NUMBER_HIGHEST);
    if (!number)
        return std::nullopt;
    return static_cast<int>(*number);
}

bool ParsePortList(std::string_view text, std::vector<int> &ports, std::string &error)
{
    std::vector<int> parsed;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos)
            comma = text.size();
        std::optional<int> port = ParsePortNumber(text.substr(start, comma - start));
        if (!port) {
            error = "--port takes a port number or COMn, not \"" + std::string(text) + "\"";
            return false;
        }
        parsed.push_back(*port);
        start = comma + 1;
    }
    // Ports are appended only once every piece is read, so a bad name leaves `ports` as it was; an
    // empty piece, as in "COM1,", fails the whole list.
    ports.insert(ports.end(), parsed.begin(), parsed.end());
    return true;
}

std::string PortListName(int number)
{
    return "COM" + std::to_string(number);
}
