/*
 * Holds at most one write record at a time and carries it from Begin to a result. Begin opens the
 * record and clears the state left by the previous write; the observer callbacks then update that
 * state as commands leave and the store is confirmed. That state decides which reason code a
 * failure gets and whether a passed verification counts. Close uses run unchecked, so its callers
 * test RecordOpen first.
 */
#include "app/window_journal.h"

#include "journal/journal_location.h"
#include "journal/journal_notes.h"
#include "os/com_names.h"
#include "params/sequencer.h"

CWindowJournal::CWindowJournal(const ParamTable& table, const CWriteBackup& backup)
    : table(table), backup(backup) {}

CWindowJournal::~CWindowJournal() {
    Shutdown();
}

bool CWindowJournal::StoreReady(std::string& error) {
    // Once a store is open, a later SetSelector has no effect; after a failed open the pointer
    // stays null, so the next call tries again.
    if (store) return true;
    store = OpenJournal(JournalSelector(selector), error);
    return store != nullptr;
}

bool CWindowJournal::Begin(const char* operation, int comNumber, bool chainStartsNow,
                           std::string& error) {
    // A record left open by a chain that never ended (a silent device) is
    // not this write's.
    if (RecordOpen()) {
        Close(kResultInterrupted, ReasonCode::Interrupted, "another write began before it ended");
    }
    // Dropped before anything below can fail, so a false return leaves no old record for later
    // callbacks to touch.
    run.reset();
    if (!StoreReady(error)) return false;
    run = std::make_unique<CJournalRun>(*store, DeviceRecordBase(comNumber, operation));
    if (!run->Open(error)) {
        run.reset();
        return false;
    }
    runComNumber = comNumber;
    awaitingChainStart = chainStartsNow;
    // A confirmation left from an earlier write would let OnVerifyPassed close this one as a pass.
    storeConfirmed = false;
    lastKind = ExchangeKind::None;
    lastPortMessage.clear();
    // The values to write are on record before the write starts.
    if (!NoteWaitingWrites(run.get(), table, error)) {
        run.reset();
        return false;
    }
    return true;
}

void CWindowJournal::Close(const char* result, ReasonCode code, const std::string& reason) {
    // The record stays "interrupted" when the store is gone; a server's
    // copy goes from the store's forwarder.
    std::string ignored;
    run->Close(result, code, reason, ignored);
}

ReasonCode CWindowJournal::ShownFailureCode() const {
    switch (lastKind) {
        case ExchangeKind::None:
            return ReasonCode::BadInput;
        case ExchangeKind::Set:
            return ReasonCode::WriteRefused;
        case ExchangeKind::Save:
            // The save stays the last command until another is sent, so the flag splits it: a
            // failure before the confirmation is StoreRefused, one after it ReadFailed.
            return storeConfirmed ? ReasonCode::ReadFailed : ReasonCode::StoreRefused;
        case ExchangeKind::Items:
        case ExchangeKind::Values:
            return ReasonCode::ReadFailed;
    }
    return ReasonCode::Other;
}

void CWindowJournal::Fail(const std::string& reason) {
    if (RecordOpen()) Close(kResultFail, ShownFailureCode(), reason);
}

void CWindowJournal::OnPortFailure(int comNumber, const std::string& text) {
    // A record for port 3 stays open when port 5 fails.
    if (RecordOpen() && comNumber == runComNumber) Close(kResultFail, ReasonCode::PortLost, text);
}

void CWindowJournal::Shutdown() {
    if (RecordOpen()) {
        Close(kResultInterrupted, ReasonCode::Interrupted,
              "the window closed before the write ended");
    }
    run.reset();
}

void CWindowJournal::OnCommandSent(const ExchangeCommand& sent) {
    if (inner != nullptr) inner->OnCommandSent(sent);
    if (sent.startsChain) {
        // A chain other than the write's: the write's device stayed silent
        // and the user went on.
        if (RecordOpen() && !awaitingChainStart) {
            // If Begin got chainStartsNow true, the first chain start only clears the flag and the
            // second lands here; if false, the first does. This must run before lastCommand is
            // overwritten, or the text would name the new command.
            Close(kResultFail, ReasonCode::NoReply,
                  "no reply to " + lastCommand + " before another exchange began");
        }
        awaitingChainStart = false;
    }
    lastCommand = sent.command;
    if (RecordOpen()) lastKind = sent.kind;
    // RecordOpen is asked again because the close above may have ended the record. Later sets of
    // the same write return here, so the backup is noted once.
    if (!RecordOpen() || sent.kind != ExchangeKind::Set || sent.writeIndex != 1) return;
    // The write path has just taken this chain's backup.
    const BackupOutcome& outcome = backup.LastOutcome();
    std::string ignored;  // saved again at close
    if (outcome.written) NoteBackup(run.get(), outcome.path, ignored);
}

void CWindowJournal::OnValuesEntered(const SerialPortInfo& record) {
    if (inner != nullptr) inner->OnValuesEntered(record);
}

void CWindowJournal::OnStoreConfirmed() {
    if (inner != nullptr) inner->OnStoreConfirmed();
    storeConfirmed = true;
}

void CWindowJournal::OnFrameHandled(const SerialPortInfo& record) {
    if (inner != nullptr) inner->OnFrameHandled(record);
}

void CWindowJournal::OnOpenFailed(int comNumber) {
    if (inner != nullptr) inner->OnOpenFailed(comNumber);
    if (!RecordOpen()) return;
    // Begin cleared lastPortMessage, so a text found here was shown after this write began.
    Close(kResultFail, ReasonCode::PortUnavailable,
          lastPortMessage.empty() ? ComName(comNumber) + ": cannot be opened" : lastPortMessage);
}

// The table holds the values read back after the store.
void CWindowJournal::OnVerifyFailed(const std::string& text) {
    if (inner != nullptr) inner->OnVerifyFailed(text);
    if (!RecordOpen()) return;
    NoteReadBack(run.get(), table, false);
    Close(kResultFail, ReasonCode::VerifyMismatch, text);
}

void CWindowJournal::OnVerifyPassed() {
    if (inner != nullptr) inner->OnVerifyPassed();
    // Without a confirmed store the record stays open: matching values alone do not make a pass.
    if (!RecordOpen() || !storeConfirmed) return;
    NoteReadBack(run.get(), table, true);
    Close(kResultPass, ReasonCode::None, std::string());
}
