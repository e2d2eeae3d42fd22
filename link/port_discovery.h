#pragma once

int ScanSerialComm(int panel, int control, int selectedPort);
