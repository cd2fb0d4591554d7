#include "params/sequencer.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "i18n/fill_fields.h"
#include "params/decimal_text.h"
#include "params/exchange_messages.h"
#include "params/read_back.h"
#include "protocol/commands.h"
#include "protocol/frame_hex.h"
#include "protocol/hex_format.h"
#include "protocol/protocol.h"

namespace {

// The port number is the text after "COM".
constexpr size_t kPortNumberOffset = 3;
// The set-failure message names the awaited reply without its "OK".
constexpr size_t kSetReplySuffixLength = 2;
constexpr char kItemSeparator = '&';

bool Contains(const std::string& searched, const std::string& expected) {
    return searched.find(expected) != std::string::npos;
}

// A write's command text as it starts, "#SET_volume_", from its awaited
// reply ";SET_volume_OK".
std::string SetCommandText(const std::string& expected) {
    if (expected.size() <= 1 + kSetReplySuffixLength) return varnel::kSetCommandPrefix;
    return "#" + expected.substr(1, expected.size() - 1 - kSetReplySuffixLength);
}

}  // namespace

int PortNumberOfEntry(std::string_view portText) {
    return AtoiDecimal(portText.size() > kPortNumberOffset ? portText.substr(kPortNumberOffset)
                                                           : std::string_view());
}

CExchangeSequencer::CExchangeSequencer(ParamTable& table, IExchangeWindow& window, IPortLink& link)
    : paramTable(table), window(window), link(link) {}

bool CExchangeSequencer::ChoosePortNumber(int& number) {
    std::string portText = window.GetPortText();
    if (portText.empty()) {
        window.ShowMessage(Tr(kNoSerialPortMessage));
        return false;
    }
    number = PortNumberOfEntry(portText);
    return true;
}

SerialPortInfo* CExchangeSequencer::OpenChosenPort(int number) {
    SerialPortInfo* record = link.OpenSerialPort(number, kParamBaudRate);
    if (record == nullptr) {
        if (observer != nullptr) observer->OnOpenFailed(number);
        return nullptr;
    }
    if (!link.HasSerialPort(number)) link.AppendSerialPort(record);
    currentRecord = record;
    currentComNumber = number;
    chainStarting = true;
    ++chainsStarted;
    // A new chain forgets what the last one wrote.
    writtenInChain.clear();
    verifyOnNextValues = false;
    return record;
}

bool CExchangeSequencer::ChainRunning() const {
    return currentRecord != nullptr && AwaitsReply(currentRecord->exchangeState);
}

// Another device's parameters, values and marks must not be written to
// this one, nor into its files.
void CExchangeSequencer::ClearTable() {
    paramTable = ParamTable{};
    namesBeyondTable.clear();
    inFlightName.clear();
    inFlightValue.clear();
    window.ClearParamTree();
    window.SetSubmitHighlight(kSubmitNothingWaiting);
}

// The awaited reply is stored before the command leaves, so a fast reply
// always finds it in place.
void CExchangeSequencer::Send(SerialPortInfo& record, ExchangeKind kind,
                              const std::string& expected, const std::string& frameHex,
                              const std::string& commandText) {
    record.exchangeState = DescribeExchange(kind).state;
    record.expectedReply = expected;
    Notify(record, kind, commandText);
    link.SendHexCommand(record, frameHex);
}

void CExchangeSequencer::Notify(const SerialPortInfo& record, ExchangeKind kind,
                                const std::string& commandText) {
    const bool startsChain = chainStarting;
    chainStarting = false;
    if (startsChain) writesSent = 0;
    if (kind == ExchangeKind::Set) ++writesSent;
    if (observer == nullptr) return;
    ExchangeCommand sent;
    sent.record = &record;
    sent.comNumber = currentComNumber;
    sent.kind = kind;
    sent.command = commandText;
    sent.startsChain = startsChain;
    if (kind == ExchangeKind::Set) {
        // The entry being written stays pending until its write is
        // confirmed, so it is among those counted.
        sent.writeIndex = writesSent;
        sent.writeCount = std::max(writesSent, writesSent - 1 + CountPendingWrites(paramTable));
    }
    observer->OnCommandSent(sent);
}

// A read or the store: command, code and reply are the exchange's own.
void CExchangeSequencer::SendFixedCommand(SerialPortInfo& record, ExchangeKind kind) {
    const ExchangeDescription exchange = DescribeExchange(kind);
    Send(record, kind, exchange.reply, getMTKCmd(exchange.code, exchange.command),
         exchange.command);
}

void CExchangeSequencer::SendItemsCommand(SerialPortInfo& record) {
    SendFixedCommand(record, ExchangeKind::Items);
}

void CExchangeSequencer::SendValuesCommand(SerialPortInfo& record) {
    SendFixedCommand(record, ExchangeKind::Values);
}

void CExchangeSequencer::SendSaveCommand(SerialPortInfo& record) {
    SendFixedCommand(record, ExchangeKind::Save);
}

void CExchangeSequencer::SendSetCommand(SerialPortInfo& record, const std::string& command,
                                        const std::string& expected) {
    // A value too long for one frame would go out with a wrong length or
    // checksum and never be answered: it fails here, as a refused write does.
    if (command.size() / 2 > static_cast<size_t>(varnel::kMaxReplyText)) {
        record.exchangeState = EXCH_IDLE;
        MarkInFlightRefused(Tr(kSetTooLongRefusal));
        ShowSetFailed(expected);
        return;
    }
    // The first write of a chain (of a submit, or after an import's read)
    // waits for the guard: a backup that must exist and does not stops it.
    const bool firstWrite = chainStarting || writesSent == 0;
    if (firstWrite && guard != nullptr && !guard->BeforeFirstWrite(record, currentComNumber)) {
        record.exchangeState = EXCH_IDLE;
        inFlightName.clear();
        inFlightValue.clear();
        return;
    }
    Send(record, ExchangeKind::Set, expected,
         BuildFrameFromHex(DescribeExchange(ExchangeKind::Set).code, command),
         SetCommandText(expected));
}

// The written entry is done, unless its value was changed again meanwhile.
void CExchangeSequencer::ConfirmInFlightWrite() {
    if (ParamItem* item = FindParam(paramTable, inFlightName)) {
        if (item->value == inFlightValue) item->pending = 0;
        item->refusal.clear();
        writtenInChain.emplace_back(inFlightName, inFlightValue);
    }
    inFlightName.clear();
    inFlightValue.clear();
}

// The entry of the write just refused keeps the device's answer.
void CExchangeSequencer::MarkInFlightRefused(const std::string& answer) {
    if (ParamItem* item = FindParam(paramTable, inFlightName)) {
        item->refusal = answer.empty() ? std::string(Tr(kSetTooLongRefusal)) : answer;
    }
}

// The write was not done: its entry is still pending, so submit turns red.
void CExchangeSequencer::ShowSetFailed(const std::string& expected) {
    window.SetSubmitHighlight(kSubmitChangesWaiting);
    std::string shown = expected.size() > kSetReplySuffixLength
                            ? expected.substr(0, expected.size() - kSetReplySuffixLength)
                            : std::string();
    std::string_view format = Tr(kSetFailedFormat);
    size_t slot = format.find("%s");
    std::string message(format.substr(0, slot));
    message += shown;
    message += format.substr(slot + 2);
    window.ShowMessage(message);
}

void CExchangeSequencer::SendSetOrSave(SerialPortInfo& record) {
    std::string expected;
    std::string command = BuildNextSetCommand(expected);
    if (command.empty()) {
        SendSaveCommand(record);
    } else {
        SendSetCommand(record, command, expected);
    }
}

void CExchangeSequencer::OnGetParamList() {
    fileActionAfterRead = kFileActionNone;
    int number = 0;
    if (!ChoosePortNumber(number)) return;
    SerialPortInfo* record = OpenChosenPort(number);
    if (record == nullptr) return;
    if (tableComNumber != number) {
        if (tableComNumber != 0) ClearTable();
        tableComNumber = number;
    }
    SendItemsCommand(*record);
}

void CExchangeSequencer::OnSubmitParams() {
    fileActionAfterRead = kFileActionNone;
    int number = 0;
    if (!ChoosePortNumber(number)) return;
    if (tableComNumber != 0 && tableComNumber != number) {
        char text[128];
        std::snprintf(text, sizeof text, Tr(kOtherPortFormat), tableComNumber, number);
        window.ShowMessage(text);
        return;
    }
    SerialPortInfo* record = OpenChosenPort(number);
    if (record == nullptr) return;
    SendSetOrSave(*record);
}

std::string CExchangeSequencer::BuildNextSetCommand(std::string& expectedReply) {
    for (ParamItem& item : paramTable) {
        if (item.name.empty() || item.value.empty() || item.pending != 1) continue;
        const ExchangeDescription write = DescribeExchange(ExchangeKind::Set);
        expectedReply = FillFields(write.reply, {item.name});
        std::string command =
            varnel::BytesToHex(write.command + item.name + "_", varnel::HexCase::Lower);
        command += item.value;
        // The entry stays pending until the device confirms the write: a
        // refused or unanswered write is sent again by the next submit.
        inFlightName = item.name;
        inFlightValue = item.value;
        return command;
    }
    return std::string();
}

// Port worker: collect bytes; hand each whole frame to the user-interface
// thread. The record outlives every posted task (records are never freed).
void CExchangeSequencer::OnReceiveByte(unsigned char byte, SerialPortInfo& record) {
    if (!UartReviceAnalysis(byte, record.rxBuffer, &record.rxLength)) return;
    std::vector<unsigned char> frame(record.rxBuffer, record.rxBuffer + record.rxLength);
    record.rxLength = 0;
    SerialPortInfo* target = &record;
    window.PostToUi([this, target, frame = std::move(frame)]() { HandleFrame(*target, frame); });
}

void CExchangeSequencer::HandleFrame(SerialPortInfo& record,
                                     const std::vector<unsigned char>& frame) {
    if (frame.size() < static_cast<size_t>(varnel::kFrameOverhead)) return;
    const char* textStart = reinterpret_cast<const char*>(frame.data()) + varnel::kFrameHeaderSize;
    size_t textLength = frame.size() - static_cast<size_t>(varnel::kFrameOverhead);
    std::string text(textStart, textLength);  // zero bytes included
    std::string searched(text.c_str());       // read as characters

    // A port the buttons have left: what it awaited is forgotten, so its
    // replies cannot reach the table of the port read now.
    if (&record != currentRecord) {
        record.exchangeState = EXCH_IDLE;
        if (observer != nullptr) observer->OnFrameHandled(record);
        return;
    }

    // from  | event                                          | to | action
    // ------+------------------------------------------------+----+-------------------------
    //   5   | frame with another code                        | 5  | none
    //   5   | code 0005, expected text missing               | 0  | "获取参数列表失败"
    //   5   | code 0005, expected text present               | 4  | enter items, send values
    //   4   | any whole frame, expected text missing         | 0  | "获取参数信息失败"
    //   4   | expected text, no file action or export        | 0  | values, tree, export if 1
    //   4   | expected text, import, declined at review      | 0  | ... import, nothing sent
    //   4   | expected text, import, something pending       | 6  | ... import, first set
    //   4   | expected text, import, nothing pending         | 0  | ... import, "无可以导入的参数"
    //   6   | frame with another code                        | 6  | none
    //   6   | code 0007, expected text missing               | 0  | "参数%s设置失败"
    //   6   | code 0007, expected text, more pending         | 6  | next set
    //   6   | code 0007, expected text, nothing pending      | 8  | save
    //   8   | frame with another code                        | 8  | none
    //   8   | code 0008, expected text missing               | 0  | "保存参数失败"
    //   8   | code 0008, expected text present               | 5  | grey submit, "参数已提交",
    //       |                                                |    | items again
    //  other| any frame                                      | =  | none
    switch (AwaitedExchange(record)) {
        case ExchangeKind::Items:
            OnItemsReply(record, frame, searched);
            break;
        case ExchangeKind::Values:
            OnValuesReply(record, text, searched);
            break;
        case ExchangeKind::Set:
            OnSetReply(record, frame, searched);
            break;
        case ExchangeKind::Save:
            OnSaveReply(record, frame, searched);
            break;
        case ExchangeKind::None:
            break;
    }
    if (observer != nullptr) observer->OnFrameHandled(record);
}

void CExchangeSequencer::OnItemsReply(SerialPortInfo& record,
                                      const std::vector<unsigned char>& frame,
                                      const std::string& searched) {
    if (!CmdAnalysisy(frame.data(), varnel::kItemsCode)) return;
    record.exchangeState = EXCH_IDLE;
    if (!Contains(searched, record.expectedReply)) {
        window.ShowMessage(Tr(kReadItemsFailedMessage));
        return;
    }
    std::vector<std::string> entries;
    SplitString(searched, kItemSeparator, entries);
    // The first piece holds the reply prefix. What the full table cannot
    // take is named, so the front ends can say so.
    namesBeyondTable.clear();
    for (size_t i = 1; i < entries.size(); ++i) {
        AddParamItem(paramTable, entries[i]);
        const std::string name = ParamItemEntryName(entries[i]);
        if (!name.empty() && FindParam(paramTable, name) == nullptr &&
            std::find(namesBeyondTable.begin(), namesBeyondTable.end(), name) ==
                namesBeyondTable.end()) {
            namesBeyondTable.push_back(name);
        }
    }
    SendValuesCommand(record);
}

void CExchangeSequencer::OnValuesReply(SerialPortInfo& record, const std::string& text,
                                       const std::string& searched) {
    // The code of a values reply is not looked at: any whole frame ends the wait.
    record.exchangeState = EXCH_IDLE;
    if (!Contains(searched, record.expectedReply)) {
        window.ShowMessage(Tr(kReadValuesFailedMessage));
        return;  // the recorded file action stays for a later read
    }
    // The prefix stands at the start of the text; the payload follows it.
    // A reply of the prefix alone carries no value at all.
    size_t prefixLength = std::min(record.expectedReply.size(), text.size());
    const auto* payload = reinterpret_cast<const unsigned char*>(text.data()) + prefixLength;
    ParseParamValues(paramTable, payload, static_cast<int32_t>(text.size() - prefixLength));
    tableComNumber = currentComNumber;
    window.SetSubmitHighlight(kSubmitNothingWaiting);
    window.BuildParamTree();
    if (guard != nullptr) guard->OnValuesEntered(record, currentComNumber);
    if (observer != nullptr) observer->OnValuesEntered(record);
    if (verifyOnNextValues) VerifyWrites();
    if (fileActionAfterRead == kFileActionExport) window.ExportParamFile();
    if (fileActionAfterRead == kFileActionImport) {
        window.ImportParamFile();
        if (!window.ConfirmImport()) {
            fileActionAfterRead = kFileActionNone;
            return;
        }
        std::string expected;
        std::string command = BuildNextSetCommand(expected);
        if (command.empty()) {
            window.ShowMessage(Tr(kNothingToImportMessage));
        } else {
            SendSetCommand(record, command, expected);
        }
    }
    fileActionAfterRead = kFileActionNone;
}

void CExchangeSequencer::OnSetReply(SerialPortInfo& record, const std::vector<unsigned char>& frame,
                                    const std::string& searched) {
    if (!CmdAnalysisy(frame.data(), varnel::kSetCode)) return;
    record.exchangeState = EXCH_IDLE;
    if (!Contains(searched, record.expectedReply)) {
        MarkInFlightRefused(searched);
        ShowSetFailed(record.expectedReply);
        return;  // the chain stops; the refused entry and later ones stay pending
    }
    ConfirmInFlightWrite();
    SendSetOrSave(record);
}

void CExchangeSequencer::OnSaveReply(SerialPortInfo& record,
                                     const std::vector<unsigned char>& frame,
                                     const std::string& searched) {
    if (!CmdAnalysisy(frame.data(), varnel::kSaveCode)) return;
    record.exchangeState = EXCH_IDLE;
    if (!Contains(searched, record.expectedReply)) {
        window.ShowMessage(Tr(kSaveFailedMessage));
        return;
    }
    window.SetSubmitHighlight(kSubmitNothingWaiting);
    if (observer != nullptr) observer->OnStoreConfirmed();
    if (verifyAfterStore) {
        // "参数已提交" waits for the read that shows the values were kept.
        verifyOnNextValues = true;
    } else {
        window.ShowMessage(Tr(kSubmittedMessage));  // the read starts once it is closed
    }
    SendItemsCommand(record);
}

// Each value written in this chain against the one just read back; letter
// case does not count, as the device answers in lower case.
void CExchangeSequencer::VerifyWrites() {
    verifyOnNextValues = false;
    std::string mismatches;
    for (const ReadBackMismatch& mismatch : CheckReadBack(paramTable, writtenInChain)) {
        std::string line = FillFields(
            Tr(kVerifyMismatchFormat),
            {mismatch.name, mismatch.written,
             mismatch.readBack.empty() ? std::string(Tr(kVerifyNoValue)) : mismatch.readBack});
        if (!mismatches.empty()) mismatches += '\n';
        mismatches += line;
    }
    writtenInChain.clear();
    if (mismatches.empty()) {
        if (observer != nullptr) observer->OnVerifyPassed();
        window.ShowMessage(Tr(kSubmittedMessage));
        return;
    }
    if (observer != nullptr) observer->OnVerifyFailed(mismatches);
    window.ShowMessage(mismatches);
}
