#include "journal/forwarding_journal.h"

#include <algorithm>

namespace {

// The forwarder's wait after a failure: doubled at each failure in a row,
// up to the limit, so that a server that is away costs a try now and then,
// not one per save.
constexpr auto kFirstBackOff = std::chrono::milliseconds(500);
constexpr auto kLongestBackOff = std::chrono::seconds(30);

}  // namespace

CForwardingJournal::CForwardingJournal(std::unique_ptr<CSqliteJournal> localFile,
                                       std::unique_ptr<IJournalStore> serverStore, Tell tellLine)
    : local(std::move(localFile)),
      server(std::move(serverStore)),
      serverName(server->Describe()),
      tell(std::move(tellLine)) {
    forwarder = std::thread([this] { Forward(); });
}

CForwardingJournal::~CForwardingJournal() {
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        stopping = true;
    }
    wake.notify_all();
    forwarder.join();
}

std::string CForwardingJournal::Describe() const {
    return serverName;
}

bool CForwardingJournal::Init(std::string& error) {
    return server->Init(error);
}

bool CForwardingJournal::Save(const JournalRecord& record, std::string& error) {
    if (!local->SaveFor(record, serverName, error)) return false;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        work = true;
    }
    wake.notify_all();
    return true;
}

void CForwardingJournal::Forward() {
    auto backOff = kFirstBackOff;
    std::unique_lock<std::mutex> lock(stateMutex);
    for (;;) {
        wake.wait(lock, [this] { return work || stopping; });
        // At the end what waits is sent once more, unless the server is
        // failing: a run does not end waiting for a server that is away.
        if (stopping && (!work || failing)) return;
        work = false;
        lock.unlock();
        std::string error;
        const bool sent = SendWaiting(error);
        lock.lock();
        failing = !sent;
        if (sent) {
            backOff = kFirstBackOff;
            continue;
        }
        if (!told) {
            told = true;
            lock.unlock();
            TellOnce(error);
            lock.lock();
        }
        if (stopping) return;
        // Saves made meanwhile wait for the end of the pause.
        wake.wait_for(lock, backOff, [this] { return stopping; });
        backOff = std::min<std::chrono::milliseconds>(backOff * 2, kLongestBackOff);
        work = true;
    }
}

void CForwardingJournal::TellOnce(const std::string& error) {
    if (!tell) return;
    // The server's own messages start with its name: said once here.
    std::string reason = error;
    const std::string named = serverName + ": ";
    if (reason.rfind(named, 0) == 0) reason.erase(0, named.size());
    tell("record kept in " + local->Describe() + ", not sent to " + serverName + ": " + reason);
}

bool CForwardingJournal::Flush(std::string& error) {
    return SendWaiting(error);
}

bool CForwardingJournal::SendWaiting(std::string& error) {
    std::lock_guard<std::mutex> lock(sendMutex);
    std::vector<JournalRecord> pending;
    if (!local->PendingRecords(serverName, pending, error)) return false;
    if (pending.empty()) return true;
    if (!server->SaveAll(pending, error)) return false;
    // Should the process end here, the records are sent again next time;
    // the server keeps each once.
    return local->MarkAllForwarded(pending, error);
}

bool CForwardingJournal::List(const JournalFilter& filter, std::vector<JournalRecord>& records,
                              std::string& error) {
    // A failed flush fails the listing too, since the server's answer would lack the records still
    // waiting.
    if (!Flush(error)) return false;
    return server->List(filter, records, error);
}

bool CForwardingJournal::Report(const ReportQuery& query, JournalReport& report,
                                std::string& error) {
    if (!Flush(error)) return false;
    return server->Report(query, report, error);
}

bool CForwardingJournal::ClaimUnitRow(const UnitPool& pool, const std::string& recordUuid,
                                      int64_t& row, std::string& error) {
    return server->ClaimUnitRow(pool, recordUuid, row, error);
}

bool CForwardingJournal::ReleaseUnitRow(const UnitPool& pool, int64_t row,
                                        const std::string& recordUuid, std::string& error) {
    return server->ReleaseUnitRow(pool, row, recordUuid, error);
}
