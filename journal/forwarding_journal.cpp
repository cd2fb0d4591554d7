#include "journal/forwarding_journal.h"

CForwardingJournal::CForwardingJournal(std::unique_ptr<CSqliteJournal> local,
                                       std::unique_ptr<IJournalStore> server)
    : local(std::move(local)), server(std::move(server)) {}

std::string CForwardingJournal::Describe() const {
    return server->Describe();
}

bool CForwardingJournal::Save(const JournalRecord& record, std::string& error) {
    if (!local->Save(record, error)) return false;
    SendWaiting();
    return true;
}

// A session whose record is in the local file does not wait for the server
// while another session is sending: that one sends this record too before
// it stops, so the sessions of one run do not queue for each other's round
// trips. A server that is away gets the records later.
void CForwardingJournal::SendWaiting() {
    {
        std::lock_guard<std::mutex> lock(sendMutex);
        sendAgain = true;
        if (sending) return;
        sending = true;
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(sendMutex);
            if (!sendAgain) {
                sending = false;
                return;
            }
            sendAgain = false;
        }
        std::string unsent;
        if (!Flush(unsent)) {
            std::lock_guard<std::mutex> lock(sendMutex);
            sending = false;
            return;
        }
    }
}

bool CForwardingJournal::Flush(std::string& error) {
    std::lock_guard<std::mutex> lock(flushMutex);
    std::vector<JournalRecord> pending;
    if (!local->PendingRecords(pending, error)) return false;
    for (const JournalRecord& record : pending) {
        if (!server->Save(record, error)) return false;
        // Should the process end here, the record is sent again next time;
        // the server keeps it once.
        if (!local->MarkForwarded(record.uuid, record.revision, error)) return false;
    }
    return true;
}

bool CForwardingJournal::List(const JournalFilter& filter, std::vector<JournalRecord>& records,
                              std::string& error) {
    if (!Flush(error)) return false;
    return server->List(filter, records, error);
}

bool CForwardingJournal::ClaimUnitRow(const std::string& source, int64_t rowCount,
                                      const std::string& recordUuid, int64_t& row,
                                      std::string& error) {
    return local->ClaimUnitRow(source, rowCount, recordUuid, row, error);
}

bool CForwardingJournal::ReleaseUnitRow(const std::string& source, int64_t row,
                                        const std::string& recordUuid, std::string& error) {
    return local->ReleaseUnitRow(source, row, recordUuid, error);
}
