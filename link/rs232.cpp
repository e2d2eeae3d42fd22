// Serial port services on QSerialPort. Each COM number has one QSerialPort for the life of the process,
// reused from one open to the next, so a close inside one of its own signals never destroys it.
#include "link/rs232.h"

#include "app/fixed_text.h"
#include "link/port_names.h"
#include "link/rs232_platform.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSerialPort>

#include <climits>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

namespace {

struct ComPort {
    QPointer<QSerialPort> device;
    ComCallbackPtr callback = nullptr;
    int eventMask = 0;
    void *callbackData = nullptr;
    ComLostCallbackPtr lostCallback = nullptr;
    void *lostCallbackData = nullptr;
    std::string openFailure;  // why the last open failed, as the system told it
    bool notifyQueued = false;
    unsigned long long taken = 0;  // bytes ComRdByte has handed out
};

std::map<int, ComPort> &Ports()
{
    static std::map<int, ComPort> ports;
    return ports;
}

QSerialPort *OpenDevice(int port)
{
    auto it = Ports().find(port);
    if (it == Ports().end() || !it->second.device || !it->second.device->isOpen())
        return nullptr;
    return it->second.device;
}

void NotifyReceived(int port);

// A callback that read a bounded part may leave bytes waiting: it is called again at the next event pass,
// after timers and signals have had their turn, and never twice for one pass.
void NotifyAgainLater(int port)
{
    QSerialPort *device = OpenDevice(port);
    ComPort &entry = Ports()[port];
    if (!device || entry.notifyQueued || !entry.callback || device->bytesAvailable() <= 0)
        return;
    entry.notifyQueued = true;
    QMetaObject::invokeMethod(
        device,
        [port] {
            Ports()[port].notifyQueued = false;
            NotifyReceived(port);
        },
        Qt::QueuedConnection);
}

void NotifyReceived(int port)
{
    QSerialPort *device = OpenDevice(port);
    if (!device || device->bytesAvailable() <= 0)
        return;
    const ComPort &entry = Ports()[port];
    if (!entry.callback || !(entry.eventMask & LWRS_RXFLAG))
        return;
    const unsigned long long taken = entry.taken;
    entry.callback(port, LWRS_RXFLAG, entry.callbackData);
    // A call that took nothing (the callback is busy further up the stack) is not repeated: it would spin
    // for as long as a nested wait lasts. The call further up repeats itself once it has read.
    if (entry.taken != taken)
        NotifyAgainLater(port);
}

// A vanished device keeps reporting ReadError at full speed until it is closed; whoever opened it learns
// of the loss after the signal has returned, so it may close, draw and wait as it likes.
void CloseLostDevice(int port, QSerialPort *device)
{
    if (!device->isOpen())
        return;
    device->close();
    ComPort &entry = Ports()[port];
    entry.callback = nullptr;
    entry.callbackData = nullptr;
    ComLostCallbackPtr lost = std::exchange(entry.lostCallback, nullptr);
    void *data = std::exchange(entry.lostCallbackData, nullptr);
    if (lost)
        QMetaObject::invokeMethod(device, [lost, port, data] { lost(port, data); }, Qt::QueuedConnection);
}

QSerialPort *DeviceFor(int port)
{
    ComPort &entry = Ports()[port];
    if (!entry.device) {
        auto *device = new QSerialPort(QCoreApplication::instance());
        QObject::connect(device, &QSerialPort::readyRead, device, [port] { NotifyReceived(port); });
        QObject::connect(device, &QSerialPort::errorOccurred, device,
                         [port, device](QSerialPort::SerialPortError error) {
                             if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError)
                                 CloseLostDevice(port, device);
                         });
        entry.device = device;
    }
    return entry.device;
}

bool ToParity(int parity, QSerialPort::Parity &out)
{
    static constexpr QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                       QSerialPort::EvenParity, QSerialPort::MarkParity,
                                                       QSerialPort::SpaceParity};
    if (parity < 0 || parity > 4)
        return false;
    out = parities[parity];
    return true;
}

}  // namespace

int OpenComConfig(int port, const char *deviceName, long baudRate, int parity, int dataBits, int stopBits,
                  int inputQueueSize, int outputQueueSize)
{
    // The output queue is QSerialPort's to grow: the tool writes short commands only.
    (void)outputQueueSize;
    if (port < 1 || inputQueueSize < 1)
        return RS232_INVALID_PORT;
    QSerialPort::Parity qtParity;
    if (baudRate <= 0 || baudRate > INT_MAX || !ToParity(parity, qtParity) || dataBits < 5 || dataBits > 8 ||
        (stopBits != 1 && stopBits != 2))
        return RS232_INVALID_PARAMETER;
    std::string &failure = Ports()[port].openFailure;
    failure.clear();
    if (OpenDevice(port)) {
        failure = "is open already";
        return RS232_CANNOT_OPEN_PORT;
    }

    char path[4096];
    if (deviceName && *deviceName) {
        if (!RealDevicePath(deviceName, path)) {
            failure = "is not there";
            return RS232_CANNOT_OPEN_PORT;
        }
    } else {
        char named[4096];
        if (ComPortDevicePath(port, named, sizeof named) < 0 || !RealDevicePath(named, path)) {
            failure = "is not there";
            return RS232_CANNOT_OPEN_PORT;
        }
    }

    QSerialPort *device = DeviceFor(port);
    device->setPortName(QString::fromLocal8Bit(path));
    if (!device->open(QIODevice::ReadWrite)) {
        failure = PortOpenReason(path, device->error());
        return RS232_CANNOT_OPEN_PORT;
    }
    bool configured = device->setBaudRate(static_cast<qint32>(baudRate)) && device->setParity(qtParity) &&
                      device->setDataBits(static_cast<QSerialPort::DataBits>(dataBits)) &&
                      device->setStopBits(stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop) &&
                      device->setFlowControl(QSerialPort::NoFlowControl);
    if (!configured) {
        device->close();
        return RS232_CANNOT_OPEN_PORT;
    }
    // A full input queue stops reading from the device until the callback takes bytes out: a detector that
    // floods its console waits in the system's own buffer (or loses bytes there), never in our memory.
    device->setReadBufferSize(inputQueueSize);
    ComPort &entry = Ports()[port];
    entry.callback = nullptr;
    entry.eventMask = 0;
    entry.callbackData = nullptr;
    entry.lostCallback = nullptr;
    entry.lostCallbackData = nullptr;
    entry.notifyQueued = false;
    return 0;
}

std::string ComOpenFailure(int port)
{
    auto it = Ports().find(port);
    return it == Ports().end() ? std::string() : it->second.openFailure;
}

int InstallComLostCallback(int port, ComLostCallbackPtr callback, void *callbackData)
{
    if (!OpenDevice(port))
        return RS232_PORT_NOT_OPEN;
    ComPort &entry = Ports()[port];
    entry.lostCallback = callback;
    entry.lostCallbackData = callbackData;
    return 0;
}

int InstallComCallback(int port, int eventMask, int notifyCount, int eventCharacter, ComCallbackPtr callback,
                       void *callbackData)
{
    (void)notifyCount;     // every received byte is reported: the callback reads all that waits
    (void)eventCharacter;  // no event character is used
    QSerialPort *device = OpenDevice(port);
    if (!device)
        return RS232_PORT_NOT_OPEN;
    ComPort &entry = Ports()[port];
    entry.callback = callback;
    entry.eventMask = eventMask;
    entry.callbackData = callbackData;
    // Bytes that came before the callback was installed are reported at the next event pass.
    QMetaObject::invokeMethod(device, [port] { NotifyReceived(port); }, Qt::QueuedConnection);
    return 0;
}

int GetInQLen(int port)
{
    QSerialPort *device = OpenDevice(port);
    if (!device)
        return RS232_PORT_NOT_OPEN;
    qint64 waiting = device->bytesAvailable();
    return waiting > INT_MAX ? INT_MAX : static_cast<int>(waiting);
}

int ComRdByte(int port)
{
    QSerialPort *device = OpenDevice(port);
    if (!device)
        return RS232_PORT_NOT_OPEN;
    char byte = 0;
    if (!device->getChar(&byte))
        return RS232_TIMEOUT;
    ++Ports()[port].taken;
    return static_cast<unsigned char>(byte);
}

int ComWrt(int port, const char *buffer, int count)
{
    QSerialPort *device = OpenDevice(port);
    if (!device)
        return RS232_PORT_NOT_OPEN;
    if (!buffer || count < 0)
        return RS232_INVALID_PARAMETER;
    qint64 queued = device->write(buffer, count);
    if (queued < 0)
        return RS232_WRITE_ERROR;
    // Hand what the device takes at once to the system now; the rest goes out as events are processed.
    device->flush();
    return static_cast<int>(queued);
}

int CloseCom(int port)
{
    QSerialPort *device = OpenDevice(port);
    if (!device)
        return RS232_PORT_NOT_OPEN;
    ComPort &entry = Ports()[port];
    entry.callback = nullptr;
    entry.callbackData = nullptr;
    entry.lostCallback = nullptr;
    entry.lostCallbackData = nullptr;
    device->close();
    return 0;
}
