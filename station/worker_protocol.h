// The line protocol between the station and its workers, one vt_zezezo-cli worker per port.
// A line is words separated by one blank; every word is percent-encoded, so tags, paths and messages
// travel whole. Parent to worker: "row INDEX NETWORK_ID TAG", "norow", "stop". Worker to parent:
// "state waiting|identifying|provisioning", "ready SERIAL MAC" (a new detector asks for a row),
// "event ..." (a SequenceReport), "end INDEX" (the row's run is over), "port-error TEXT".
#pragma once

#include "link/sequence_events.h"

#include <optional>
#include <string>
#include <vector>

std::string EncodeWord(const std::string &word);
std::string DecodeWord(const std::string &word);

// Joins the encoded words with blanks; no line end.
std::string ProtocolLine(const std::vector<std::string> &words);
// Splits a line (without its line end) into decoded words.
std::vector<std::string> ProtocolWords(const std::string &line);

// The words after "event". The join key stays in the worker: the station has no use for it.
std::vector<std::string> ReportWords(const SequenceReport &report);
std::optional<SequenceReport> ReportFromWords(const std::vector<std::string> &words, std::size_t first);
