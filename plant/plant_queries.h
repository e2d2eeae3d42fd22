// What the plant's API reads from the records database: the checked parameters of a request, the queries
// they make (explicit columns, never a join key), and the rows written as JSON or CSV as they come.
#pragma once

#include "records/records_store.h"

#include <functional>
#include <map>
#include <string>

// A request's query parameters, by name (the last value of a repeated one).
using Parameters = std::multimap<std::string, std::string>;

struct RecordsQuery {
    std::string since, until;  // UTC, as the store writes times
    std::string state, station, port, tag, serial, mac;
    long long limit = -1;      // -1: every row
    long long offset = 0;
    std::string afterTime;     // from a cursor: rows after this time and number
    long long afterId = 0;
};

struct SummaryQuery {
    std::string since, until;
};

// Each checks every parameter by its one rule; false with a one-line reason.
bool ParseRecordsQuery(const Parameters &parameters, RecordsQuery &query, std::string &reason);
bool ParseSummaryQuery(const Parameters &parameters, SummaryQuery &query, std::string &reason);
// A time as the API takes it (YYYY-MM-DD, or with THH:MM[:SS[.mmm]] and an optional Z or offset), as the
// store writes times (UTC, milliseconds, Z); empty when it is not one.
std::string StoreTime(const std::string &text);

// Hands out text in pieces; false when the client is gone.
using Sink = std::function<bool(const std::string &)>;

// The matching records as a JSON object {"records":[...],"next_cursor":...}, written as the database yields them.
bool WriteRecordsJson(RecordsStore &store, const RecordsQuery &query, const Sink &sink);
bool WriteRecordsCsv(RecordsStore &store, const RecordsQuery &query, const Sink &sink);
// Counts by hour and by station and port of provisioned, unconfirmed and failed detectors.
bool WriteSummaryJson(RecordsStore &store, const SummaryQuery &query, std::string &out);
// The live state of every station's ports; a port whose station's heartbeat is older than `silentAfterS`
// seconds, and that did not stop cleanly, is "silent".
bool WriteStationsJson(RecordsStore &store, int silentAfterS, std::string &out);
// A JSON object {"error":"..."} with the reason, on one line.
std::string ErrorJson(const std::string &reason);
