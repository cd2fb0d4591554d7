// The exchange sequencer: runs every command/reply chain with the device.
//
//   read:    items -> values -> tree rebuilt (-> export, or import and its review)
//   submit:  set ... set -> save -> read again
//
// An entry stays pending until the device has confirmed its write, so a
// refused write is sent again by the next submit; the device's refusal is
// kept in the entry until a write or a read of it succeeds.
//
// The table holds one device's parameters: reading a port other than the
// one it was read from empties it first, and a submit to another port is
// refused with a message, sending nothing. With SetVerifyAfterStore the
// read that follows a store is compared with what was written, and
// "参数已提交" is shown only when every value reads back as written.
//
// Threads: OnGetParamList, OnSubmitParams, HandleFrame and
// BuildNextSetCommand run on the user-interface thread. OnReceiveByte runs
// on a port's worker: it only collects bytes into the record's rxBuffer and,
// once a whole frame with a correct checksum is there, copies it out and
// posts it to the user-interface thread, where HandleFrame runs the state
// machine. Frames therefore keep their order, and the table, the record's
// exchange fields and every message are touched by one thread only.
//
// A posted task holds the sequencer and the record: records live as long as
// the link object that owns them, and the front end stops its port workers
// and runs or drops the queued tasks before the sequencer goes.
//
// Errors: every failure the user must know of is shown through
// IExchangeWindow::ShowMessage (texts in params/exchange_messages.h); a
// reply that never comes leaves its exchange waiting, with no time-out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "params/exchange_kind.h"
#include "params/exchange_observer.h"
#include "params/exchange_window.h"
#include "params/param_table.h"
#include "params/write_guard.h"
#include "serial/port_link.h"
#include "serial/port_record.h"

// What follows the next successful values reply (the sequencer's
// fileActionAfterRead): 0 nothing, 1 export, 2 import.
inline constexpr int kFileActionNone = 0;
inline constexpr int kFileActionExport = 1;
inline constexpr int kFileActionImport = 2;

inline constexpr int kParamBaudRate = 115200;

// The port number the buttons use from the port box's text: the decimal
// number after its first three characters ("COM7" -> 7), 0 for none.
int PortNumberOfEntry(std::string_view portText);

class CExchangeSequencer : public IReceiveSink {
  public:
    CExchangeSequencer(ParamTable& table, IExchangeWindow& window, IPortLink& link);

    void OnGetParamList();
    void OnSubmitParams();
    void OnReceiveByte(unsigned char byte, SerialPortInfo& record) override;
    void HandleFrame(SerialPortInfo& record, const std::vector<unsigned char>& frame);
    std::string BuildNextSetCommand(std::string& expectedReply);

    // The record of the last exchange started (null before the first).
    SerialPortInfo* CurrentRecord() const { return currentRecord; }
    // Its COM number, and how many chains the buttons have started.
    int CurrentComNumber() const { return currentComNumber; }
    int ChainsStarted() const { return chainsStarted; }
    // A command of the current chain awaits its reply.
    bool ChainRunning() const;
    // The parameters the last items reply listed that the table of 50 could
    // not take, in the device's order; empty when it took them all.
    const std::vector<std::string>& NamesBeyondTable() const { return namesBeyondTable; }
    // The port the table was read from; 0 when it holds no device's values.
    int TableComNumber() const { return tableComNumber; }
    // Compare the read after a store with what was written (the window does;
    // the command-line tool checks on its own).
    void SetVerifyAfterStore(bool on) { verifyAfterStore = on; }
    // An onlooker told of every command sent and reply handled; null for none.
    void SetObserver(IExchangeObserver* watcher) { observer = watcher; }
    // Told of each values reply and asked before the first write of each
    // chain (the backup); null for none.
    void SetWriteGuard(IWriteGuard* writeGuard) { guard = writeGuard; }

    // What follows the next successful values reply; the export and import
    // buttons set it right after OnGetParamList. User-interface thread only.
    int FileActionAfterRead() const { return fileActionAfterRead; }
    void SetFileActionAfterRead(int action) { fileActionAfterRead = action; }

  private:
    bool ChoosePortNumber(int& number);
    SerialPortInfo* OpenChosenPort(int number);
    void ClearTable();
    void VerifyWrites();
    void Send(SerialPortInfo& record, ExchangeKind kind, const std::string& expected,
              const std::string& frameHex, const std::string& commandText);
    void Notify(const SerialPortInfo& record, ExchangeKind kind, const std::string& commandText);
    void SendFixedCommand(SerialPortInfo& record, ExchangeKind kind);
    void SendItemsCommand(SerialPortInfo& record);
    void SendValuesCommand(SerialPortInfo& record);
    void SendSaveCommand(SerialPortInfo& record);
    void SendSetCommand(SerialPortInfo& record, const std::string& command,
                        const std::string& expected);
    void ShowSetFailed(const std::string& expected);
    void MarkInFlightRefused(const std::string& answer);
    void ConfirmInFlightWrite();
    void SendSetOrSave(SerialPortInfo& record);

    // One handler per awaiting state; `text` is the reply text (all L
    // bytes, zero bytes included), `searched` the part before its first
    // zero byte.
    void OnItemsReply(SerialPortInfo& record, const std::vector<unsigned char>& frame,
                      const std::string& searched);
    void OnValuesReply(SerialPortInfo& record, const std::string& text,
                       const std::string& searched);
    void OnSetReply(SerialPortInfo& record, const std::vector<unsigned char>& frame,
                    const std::string& searched);
    void OnSaveReply(SerialPortInfo& record, const std::vector<unsigned char>& frame,
                     const std::string& searched);

    ParamTable& paramTable;
    IExchangeWindow& window;
    IPortLink& link;
    SerialPortInfo* currentRecord = nullptr;
    int fileActionAfterRead = kFileActionNone;
    // The entry of the last write command built, and the value it carried.
    std::string inFlightName;
    std::string inFlightValue;
    int tableComNumber = 0;
    std::vector<std::string> namesBeyondTable;
    int chainsStarted = 0;
    // Writes the device confirmed in this chain, checked after the store.
    bool verifyAfterStore = false;
    bool verifyOnNextValues = false;
    std::vector<std::pair<std::string, std::string>> writtenInChain;

    // For the observer and the write guard: the port of the last exchange
    // started, whether the next command is the first of a chain, and the
    // writes sent in the current chain.
    IExchangeObserver* observer = nullptr;
    IWriteGuard* guard = nullptr;
    int currentComNumber = 0;
    bool chainStarting = false;
    int writesSent = 0;
};
