#include "records/records_store.h"

#include <cctype>

// Apart from the store: the log import (and its fuzzer) needs it without a database.
std::string RecordsStore::NormalizedMac(const std::string &mac)
{
    std::string out;
    for (char c : mac)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}
