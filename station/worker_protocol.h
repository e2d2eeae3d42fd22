// The line protocol between the station and its workers, one vt_zezezo-cli worker per port.
// A line is a kind and then named fields, "kind key=value key=value", separated by one blank; every value
// is percent-encoded, so tags, paths and messages travel whole. Lines are decoded into structs, and a line
// that does not decode says why: the station reports it, never drops it silently.
//
// Worker to station (the first line is always "hello"):
//   hello version=V
//   state is=waiting|identifying|provisioning
//   ready serial=S mac=M                  a new detector asks for a row
//   event name=... (a SequenceReport)     as the sequences publish it, without the join key
//   end row=I refusal=none|tag|store reason=TEXT warning=TEXT
//                                         the row's run is over; the store's refusal and warning with it
//   port-error text=TEXT                  the port cannot be served; the worker ends
// Station to worker:
//   row index=I network=N tag=T | norow | stop (the worker ends after its detector in hand, at once without one;
//   at the batch's end, when no detector is in hand, the station simply ends its workers)
#pragma once

#include "link/sequence_events.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Raised whenever a line changes shape or meaning; the station refuses workers of another version.
constexpr int WORKER_PROTOCOL_VERSION = 2;
// The records URL a station hands its workers, in their environment and never on their command line.
constexpr const char WORKER_RECORDS_VARIABLE[] = "VT_ZEZEZO_WORKER_RECORDS";

std::string EncodeValue(const std::string &value);
// Nullopt when a '%' is not followed by two hex digits.
std::optional<std::string> DecodeValue(const std::string &text);

using ProtocolFields = std::vector<std::pair<std::string, std::string>>;
// "kind key=value ...", values encoded; no line end.
std::string ProtocolLine(const std::string &kind, const ProtocolFields &fields);
// Splits a line (without its line end) into its kind and decoded fields; false with the reason when a word
// has no '=', a key is given twice or a value is badly encoded.
bool SplitProtocolLine(const std::string &line, std::string &kind, ProtocolFields &fields, std::string &error);

enum class WorkerLineKind { Hello, State, Ready, Event, End, PortError };
enum class WorkerState { Waiting, Identifying, Provisioning };

struct WorkerLine {
    WorkerLine() = default;
    explicit WorkerLine(WorkerLineKind lineKind) : kind(lineKind) {}

    WorkerLineKind kind = WorkerLineKind::Hello;
    int version = 0;                            // hello
    WorkerState state = WorkerState::Waiting;   // state
    std::string serialNumber;                   // ready
    std::string macAddress;                     // ready
    SequenceReport report;                      // event (joinKey always empty)
    int row = -1;                               // end
    Refusal::Kind refusal = Refusal::None;      // end: what the records store refused, if anything
    std::string reason;                         // end: the refusal's text; port-error: why
    std::string warning;                        // end: the store could not finish the row after sending
};

std::string EncodeWorkerLine(const WorkerLine &line);
bool DecodeWorkerLine(const std::string &text, WorkerLine &line, std::string &error);

enum class StationLineKind { Row, NoRow, Stop };

struct StationLine {
    StationLine() = default;
    explicit StationLine(StationLineKind lineKind) : kind(lineKind) {}

    StationLineKind kind = StationLineKind::Stop;
    int row = -1;        // row
    int networkId = 0;   // row
    std::string tag;     // row
};

std::string EncodeStationLine(const StationLine &line);
bool DecodeStationLine(const std::string &text, StationLine &line, std::string &error);
