// The provisioning run's question when a tag is already given to another detector: the command line
// answers it from --reuse-tag, the window asks the technician (default No).
#pragma once

constexpr char TAG_IN_USE_TITLE[] = "Device Tag in use";
