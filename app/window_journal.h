// The journal record of each write the window makes, as varnel-cli keeps
// one for each of its own: a submit, and an import once its review has
// chosen what goes. The record is opened before the first command of the
// write leaves (so a window killed midway leaves "interrupted") and closed
// when the chain ends: pass when every value reads back as written after
// the store, fail with the reason the window showed (a refused write, a
// failed store, a value read back different, a port that failed or would
// not open). A window closed while a write runs leaves "interrupted".
//
// It watches the exchanges as the status line does and hands every call
// on to the observer it wraps, which sees them first. The write path takes
// the backup just before the first write leaves; as that write is sent, the
// record notes the path of the backup it came to.
//
// Errors: Begin says why no record could be opened; the window then sends
// nothing. A save that fails later is left to the close, which saves the
// whole record again. Threads: user-interface thread only.
#pragma once

#include <memory>
#include <string>

#include "app/write_backup.h"
#include "journal/journal_run.h"
#include "journal/journal_store.h"
#include "journal/reason_code.h"
#include "params/exchange_kind.h"
#include "params/exchange_observer.h"
#include "params/param_table.h"

inline constexpr char kJournalOperationSubmit[] = "submit";
inline constexpr char kJournalOperationImport[] = "import";

class CWindowJournal : public IExchangeObserver {
  public:
    // `table` is the window's; `backup` the backup its write path takes.
    CWindowJournal(const ParamTable& table, const CWriteBackup& backup);
    ~CWindowJournal() override;

    // The observer told everything first; null for none.
    void SetInner(IExchangeObserver* observer) { inner = observer; }
    // Where records go: the --journal option's value; empty for
    // VARNEL_JOURNAL, else the default file. Before the first write.
    void SetSelector(const std::string& given) { selector = given; }

    // The store, opened at its first use and kept; false with why.
    bool StoreReady(std::string& error);
    // A write of `operation` to COM `comNumber` is about to start: its
    // record is opened with the changes waiting in the table. False with
    // why when the journal cannot take it. `chainStartsNow`: the write's
    // first command starts a chain (a submit); an import's chain began
    // with its read.
    bool Begin(const char* operation, int comNumber, bool chainStartsNow, std::string& error);
    bool RecordOpen() const { return run != nullptr && run->IsOpen(); }
    // The write ends without a result of its own: the window has shown
    // `reason` (a refusal, a failure), or the button started nothing.
    void Fail(const std::string& reason);
    // A port failure reached the window; it ends the write on that port.
    void OnPortFailure(int comNumber, const std::string& text);
    // The window goes: a write still running is left interrupted.
    void Shutdown();

    // IExchangeObserver.
    void OnCommandSent(const ExchangeCommand& sent) override;
    void OnValuesEntered(const SerialPortInfo& record) override;
    void OnStoreConfirmed() override;
    void OnFrameHandled(const SerialPortInfo& record) override;
    void OnOpenFailed(int comNumber) override;
    void OnVerifyFailed(const std::string& text) override;
    void OnVerifyPassed() override;

    // The text of the last box of the link (an open that failed).
    void OnPortMessageShown(const std::string& text) { lastPortMessage = text; }

  private:
    void Close(const char* result, ReasonCode code, const std::string& reason);
    // What a box shown while the write runs says went wrong, by the last
    // command of the write: a set, the store, a read; none: nothing left.
    ReasonCode ShownFailureCode() const;

    const ParamTable& table;
    const CWriteBackup& backup;
    IExchangeObserver* inner = nullptr;
    std::string selector;
    std::unique_ptr<IJournalStore> store;
    std::unique_ptr<CJournalRun> run;
    int runComNumber = 0;
    bool awaitingChainStart = false;
    std::string lastCommand;  // the last command sent, for a reply that never came
    ExchangeKind lastKind = ExchangeKind::None;  // of the write's last command
    bool storeConfirmed = false;
    std::string lastPortMessage;
};
