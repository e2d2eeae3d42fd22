// vt_zezezo-plant: the plant's records and the stations' live state on a read-only web page and API.
#include "line/whole_file.h"
#include "plant/plant_server.h"
#include "plant/stop_signals.h"

#include <QCoreApplication>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The minimum length the usage promises; readToken checks it after trailing blanks are trimmed.
constexpr std::size_t TOKEN_MIN = 32;
constexpr std::size_t TOKEN_FILE_LIMIT = 4096;

const char USAGE[] =
    "usage: vt_zezezo-plant [--records URL|FILE] [--listen HOST:PORT] [--token-file FILE]\n"
    "  --records URL | FILE   the records database (postgresql://... or an SQLite file), read only\n"
    "  --listen HOST:PORT     where to listen (127.0.0.1:8470); another address than loopback needs a token\n"
    "  --token-file FILE      the access token (at least 32 characters) that every API call must send as\n"
    "                         Authorization: Bearer TOKEN\n";

bool number(const std::string &text, int low, int high, int &value)
{
    // from_chars must consume the whole text and the value must lie in [low, high]. "8470" passes,
    // while "8470x", " 8470", "+8470" and an empty string fail. On a range failure, value has
    // already been written.
    auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    return problem == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// "HOST:PORT", "[V6]:PORT" or ":PORT".
bool listenAddress(const std::string &text, PlantOptions &options)
{
    // The last colon splits off the port, so colons inside an IPv6 address stay in the host.
    // "[::1]:8470" gives port 8470 and host "::1", and ":8470" leaves options.host as it was.
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || !number(text.substr(colon + 1), 0, 65535, options.port))
        return false;
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (!host.empty())
        options.host = host;
    return true;
}

bool readToken(const std::string &path, std::string &token, std::string &error)
{
    std::string why = ReadWholeFile(path, TOKEN_FILE_LIMIT, token);
    // The comma expression stores the message and returns false in one statement, as the other
    // checks in this file do.
    if (!why.empty())
        return error = "the token file " + path + " " + why, false;
    // Only trailing newlines, carriage returns and spaces are trimmed, so a file ending in a
    // newline passes. A tab, or any blank inside the token, is rejected below.
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r' || token.back() == ' '))
        token.pop_back();
    if (token.size() < TOKEN_MIN || token.find_first_of(" \t\r\n") != std::string::npos)
        return error = "the token file " + path + " must hold one token of at least 32 characters "
                       "(for example: head -c 32 /dev/urandom | base64)", false;
    return true;
}

bool parse(const std::vector<std::string> &arguments, PlantOptions &options, std::string &error)
{
    std::string tokenFile;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string &name = arguments[i];
        // Every option takes a value, so a lone last argument is refused here before its name is
        // looked at, even when it is a known option.
        if (i + 1 >= arguments.size())
            return error = "unknown option or missing value: " + name, false;
        // The chain below names every option again in its last branch. A valid --listen or
        // --silent-after value stops no earlier branch and falls through to it, and must not be
        // called unknown.
        const std::string &v = arguments[++i];
        if (name == "--records")
            options.records = v;
        else if (name == "--listen" && !listenAddress(v, options))
            return error = "--listen takes HOST:PORT, not \"" + v + "\"", false;
        else if (name == "--token-file")
            tokenFile = v;
        // How long a station may be quiet before its ports show as silent; for tests, not in the usage.
        else if (name == "--silent-after" && !number(v, 1, 30, options.silentAfterS))
            return error = "--silent-after takes seconds from 1 to 30", false;
        else if (name != "--records" && name != "--listen" && name != "--token-file" && name != "--silent-after")
            return error = "unknown option: " + name, false;
    }
    if (options.records.empty())
        return error = "--records names the records database", false;
    // Read after the loop, so only the last --token-file counts. It comes before the loopback
    // check, which needs to know whether a token was loaded.
    if (!tokenFile.empty() && !readToken(tokenFile, options.token, error))
        return false;
    if (!IsLoopback(options.host) && options.token.empty())
        return error = "listening on " + options.host + ", which is not this computer's loopback address, needs "
                       "--token-file", false;
    return true;
}

}  // namespace

int main(int argc, char *argv[])
{
    WatchStopSignals(StopPlant);
    QCoreApplication runtime(argc, argv);
    std::vector<std::string> arguments(argv, argv + argc);
    PlantOptions options;
    std::string error;
    if (!parse(arguments, options, error)) {
        std::fprintf(stderr, "vt_zezezo-plant: %s.\n\n%s", error.c_str(), USAGE);
        // Exit status 2 means a bad command line; otherwise the server's own result is returned.
        return 2;
    }
    if (!IsLoopback(options.host))
        std::printf("Traffic is not encrypted: put the server behind a reverse proxy that adds TLS (see README) "
                    "and keep the token secret.\n");
    return RunPlant(options);
}
