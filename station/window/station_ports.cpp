#include "station/window/station_ports.h"

#include "app/app_init.h"
#include "app/app_state.h"
#include "link/port_discovery.h"

QStringList StationPorts()
{
    // Port discovery reads the ports folder of the home folder the tool's state names; every program fills
    // it at start-up by the same rule, and the environment may have changed since.
    FormHomeDir(app.homeDir, sizeof app.homeDir);
    QStringList ports;
    for (const std::string &port : ListComPorts())
        ports << QString::fromStdString(port);
    return ports;
}
