// `vt_zezezo-cli worker --port COMn ...`: one port of the station, run by StationEngine in a process of its
// own (the tool's state is one per process). It waits for detectors, asks the station for a row for each new
// one and provisions it; it speaks station/worker_protocol.h on its standard input and output, and the tool's
// messages go to its standard error. Not for people: the usage text does not list it.
#pragma once

bool IsWorkerCommand(int argc, char *argv[]);
int RunWorker(int argc, char *argv[]);
