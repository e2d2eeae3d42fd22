#pragma once

#include <string>
#include <vector>

int ScanSerialComm(int panel, int control, int selectedPort);

// The COM ports present, as the port list shows them: by number, equal numbers in the order found.
std::vector<std::string> ListComPorts();
