// Serial port services, one port per COM number. On a port that is not open every
// operation does nothing and returns a negative status.
#pragma once

constexpr int LWRS_RXFLAG = 1;  // event mask bit: a character was received

constexpr int RS232_PORT_NOT_OPEN = -3;
constexpr int RS232_CANNOT_OPEN_PORT = -6;
constexpr int RS232_INVALID_PORT = -2;
constexpr int RS232_WRITE_ERROR = -8;

using ComCallbackPtr = void (*)(int portNumber, int eventMask, void *callbackData);

int OpenComConfig(int port, const char *deviceName, long baudRate, int parity, int dataBits, int stopBits,
                  int inputQueueSize, int outputQueueSize);
int InstallComCallback(int port, int eventMask, int notifyCount, int eventCharacter, ComCallbackPtr callback,
                       void *callbackData);
int GetInQLen(int port);
int ComRdByte(int port);
int ComWrt(int port, const char *buffer, int count);
int CloseCom(int port);
