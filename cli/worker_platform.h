// The Qt platform plugin a station's worker runs on: it drives the panel and never draws it.
#pragma once

const char *WorkerQtPlatform();
