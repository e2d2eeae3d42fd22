#pragma once

class QProcess;

// Ties a worker about to be started to the station: Ctrl-C at the console is the station's alone, and a
// station that dies takes its workers along.
void KeepWithStation(QProcess &worker);
