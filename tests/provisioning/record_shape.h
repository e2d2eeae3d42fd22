// Checks on log records whose date and time are not known in advance.
#pragma once

#include <cctype>
#include <string>

// "MM-DD-YYYY HH:MM:SS" with each number in its range.
inline bool IsStamp(const std::string &s)
{
    if (s.size() != 19)
        return false;
    const std::string shape = "00-00-0000 00:00:00";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        bool digit = std::isdigit(static_cast<unsigned char>(s[i])) != 0;
        if (shape[i] == '0' ? !digit : s[i] != shape[i])
            return false;
    }
    auto number = [&](std::size_t at) { return std::stoi(s.substr(at, 2)); };
    return number(0) >= 1 && number(0) <= 12 && number(3) >= 1 && number(3) <= 31 && number(11) < 24 &&
           number(14) < 60 && number(17) < 60;
}

// The text with the date and time that open a line replaced by "@", where they have their shape;
// anything else stays as it is, so a wrong stamp shows in the comparison.
inline std::string Unstamped(const std::string &text)
{
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        if (line.size() > 19 && IsStamp(line.substr(0, 19)) && line[19] == ':')
            line = "@" + line.substr(19);
        out += line;
        start = end;
    }
    return out;
}

inline bool IsLowerHexKey(const std::string &key)
{
    if (key.size() != 32)
        return false;
    for (char c : key)
        if (!std::isdigit(static_cast<unsigned char>(c)) && (c < 'a' || c > 'f'))
            return false;
    return true;
}

// The key as the key-only and tagged records show it: upper case, 16 pairs joined by blanks.
inline std::string KeyPairs(const std::string &key)
{
    std::string pairs;
    for (std::size_t i = 0; i < key.size(); i += 2) {
        if (i)
            pairs += ' ';
        for (std::size_t j = i; j < i + 2 && j < key.size(); ++j)
            pairs += static_cast<char>(std::toupper(static_cast<unsigned char>(key[j])));
    }
    return pairs;
}
