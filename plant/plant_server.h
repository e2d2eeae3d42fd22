// The plant's read-only web server: the page, and the API over the records and the stations' live state.
#pragma once

#include <string>

struct PlantOptions {
    std::string records;        // as RecordsStore takes it
    std::string host = "127.0.0.1";
    int port = 8470;            // 0: any free port (the one taken is printed)
    std::string token;          // empty: no token asked (loopback only)
    int silentAfterS = 30;      // a station's heartbeat older than this shows its ports as silent
};

bool IsLoopback(const std::string &host);
// Serves until SIGINT or SIGTERM; prints "Listening on http://HOST:PORT/" once it accepts connections.
int RunPlant(const PlantOptions &options);
// Stops a running server from another thread (the signal watcher).
void StopPlant();
