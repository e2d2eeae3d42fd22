// Serial port services, one port per COM number. On a port that is not open every
// operation does nothing and returns a negative status.
#pragma once

#include <string>

constexpr int LWRS_RXFLAG = 1;  // event mask bit: a character was received

constexpr int RS232_INVALID_PORT = -2;
constexpr int RS232_PORT_NOT_OPEN = -3;
constexpr int RS232_CANNOT_OPEN_PORT = -6;
constexpr int RS232_INVALID_PARAMETER = -7;
constexpr int RS232_WRITE_ERROR = -8;
constexpr int RS232_TIMEOUT = -99;  // ComRdByte with nothing received

using ComCallbackPtr = void (*)(int portNumber, int eventMask, void *callbackData);

// deviceName null: the device that COM<port> names (link/port_names.h). A port that is open already
// cannot be opened again.
int OpenComConfig(int port, const char *deviceName, long baudRate, int parity, int dataBits, int stopBits,
                  int inputQueueSize, int outputQueueSize);
// The callback runs on the user-interface thread whenever it processes events and received bytes wait.
int InstallComCallback(int port, int eventMask, int notifyCount, int eventCharacter, ComCallbackPtr callback,
                       void *callbackData);
// Why the last OpenComConfig of `port` failed, as the rest of a sentence that begins with the port's name
// ("is in use by another program"); empty when it did not fail or nothing more is known.
std::string ComOpenFailure(int port);
// Called once, on the user-interface thread, when the device of an open port vanishes (unplugged): the
// read error has closed the port by then. CloseCom and the next open forget the callback.
using ComLostCallbackPtr = void (*)(int portNumber, void *callbackData);
int InstallComLostCallback(int port, ComLostCallbackPtr callback, void *callbackData);
int GetInQLen(int port);
// The next received byte (0 to 255), or a negative status.
int ComRdByte(int port);
// Queues the bytes and returns at once; they go out while events are processed. Returns the count queued.
int ComWrt(int port, const char *buffer, int count);
int CloseCom(int port);
