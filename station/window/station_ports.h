// The ports a station can tick: the list `vt_zezezo-cli ports` and the single-port window show, from the
// ports folder of the home folder and the system's serial devices.
#pragma once

#include <QStringList>

QStringList StationPorts();
