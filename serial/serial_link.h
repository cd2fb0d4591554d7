// The port records and the link functions between the exchange sequencer
// and the port objects: one SerialPortInfo record per COM number ever
// opened, kept in g_serialPorts, and the calls that open, look up, probe
// and feed ports.
//
// Error model: OpenSerialPort returns null when a port is not usable, after
// telling the user where there is something to tell; the rest report
// nothing. Records and their port objects are never destroyed once listed:
// a port that ends on a fatal error stays listed, closed, and the next
// OpenSerialPort for its number reopens it on the same record (a reopen
// that fails leaves it listed and closed for a later attempt).
//
// Threads: everything here runs on the user-interface thread, except
// SendHexCommand, which may also run on a port's worker.
#pragma once

#include <string>
#include <vector>

#include "i18n/tr.h"
#include "serial/port_record.h"
#include "serial/serialport.h"

// The settings every port is opened with.
inline constexpr char kPortParity = 'N';
inline constexpr int kPortDataBits = 8;
inline constexpr int kPortStopBitCode = 0;                      // one stop bit
inline constexpr uint32_t kPortEventMask = EV_RXCHAR | EV_CTS;  // 9
inline constexpr int kPortSendBufferSize = 102400;
inline constexpr int kPortTimeoutSeconds = 1000;  // each of the five

// Shown when a port passed the probe but could not be opened.
inline constexpr char kPortUnavailableText[] = N_("该串口不可用!\n选择其它的串口");

// Every record, in the order they were appended; only ever appended to.
extern std::vector<SerialPortInfo*> g_serialPorts;

// The record of COM `number` with its port open and its worker running:
// the listed record when its port is open (baud unused), the listed record
// reopened when its port ended, or a new record (not yet listed: the caller
// appends it). Null when the device is absent (silently) or cannot be
// opened (after the port's own message and kPortUnavailableText).
SerialPortInfo* OpenSerialPort(int number, int baud);
bool HasSerialPort(int number);
// The first listed record of COM `number`, or null.
SerialPortInfo* FindSerialPort(int number);
// Whether COM `number` leads to a device, without opening it. A port
// another program holds, or one this user may not open, is offered;
// opening it then tells the user why it cannot be used.
bool ProbeSerialPort(int number);
// Why the last OpenSerialPort that returned null failed: the errno of the
// open (EACCES, EBUSY, ...), or of the probe (ENOENT for a device that is
// not there, ENODEV for a node without a device behind it); Success when
// the number names no device at all.
SerialStatus LastOpenFailure();
// Appends a record unless its COM number is listed already.
void AppendSerialPort(SerialPortInfo* record);
// Queues a command given as hex text ("514B5457...") on a port, after the
// trace line "cComCommand====<hex>". Reports nothing; a port that is not
// open drops it.
void SendHexCommand(CSerialPort* port, std::string hex);

// Stops and joins the worker of every listed port, releasing any worker
// that waits for a message box. The window calls it before it goes away;
// it also runs at process exit. Ports stopped this way are closed, and
// OpenSerialPort opens them again.
void StopAllSerialPorts();

// Stops every listed port as StopAllSerialPorts does, then deletes the
// records and their port objects and empties the list. Runs at process exit
// (registered by the first OpenSerialPort), after the front end is done with
// its records: they last as long as the process, and go with it rather than
// being left behind for the system to reclaim. A record the caller never
// listed is not reached, so every caller lists what it opens.
void ReleaseSerialPorts();
