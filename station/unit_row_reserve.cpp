#include "station/unit_row_reserve.h"

#include <algorithm>

#include "journal/journal_run.h"

namespace {

// The keeper's wait after a failed claim: doubled at each failure in a
// row, up to the limit, so that a server that is away costs a try now and
// then.
constexpr auto kFirstBackOff = std::chrono::milliseconds(500);
constexpr auto kLongestBackOff = std::chrono::seconds(30);

}  // namespace

CUnitRowReserve::CUnitRowReserve(OpenStore openStore, const UnitPool& unitPool, size_t count)
    : open(std::move(openStore)), pool(unitPool), size(count), reservation(NewRecordUuid()) {
    // The first rows before any unit comes: a server that goes away right
    // after the start still leaves the reserve full.
    for (size_t i = 0; i < size; ++i) {
        int64_t row = 0;
        std::string ignored;
        if (!ClaimOne(row, ignored) || row == 0) break;
        std::lock_guard<std::mutex> lock(mutex);
        rows.push_back(row);
    }
    keeper = std::thread([this] { Keep(); });
}

CUnitRowReserve::~CUnitRowReserve() {
    Finish();
}

bool CUnitRowReserve::ClaimOne(int64_t& row, std::string& error) {
    std::lock_guard<std::mutex> lock(claimMutex);
    IJournalStore* store = open(error);
    if (store == nullptr) return false;
    if (!store->ClaimUnitRow(pool, reservation, row, error)) return false;
    if (row == 0) {
        std::lock_guard<std::mutex> state(mutex);
        exhausted = true;
    }
    return true;
}

void CUnitRowReserve::Keep() {
    auto backOff = kFirstBackOff;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || (rows.size() < size && !exhausted); });
        if (stopping) return;
        lock.unlock();
        int64_t row = 0;
        std::string ignored;
        const bool claimed = ClaimOne(row, ignored);
        lock.lock();
        if (claimed) {
            backOff = kFirstBackOff;
            if (row == 0) continue;  // exhausted: waits for a row given back
            if (stopping) {
                // Claimed as the station ended: back to the pool with the rest.
                rows.push_back(row);
                return;
            }
            rows.insert(std::upper_bound(rows.begin(), rows.end(), row), row);
            continue;
        }
        wake.wait_for(lock, backOff, [this] { return stopping; });
        backOff = std::min<std::chrono::milliseconds>(backOff * 2, kLongestBackOff);
    }
}

bool CUnitRowReserve::Take(int64_t& row, std::string& error) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!rows.empty()) {
            row = rows.front();
            rows.pop_front();
            wake.notify_all();
            return true;
        }
    }
    // None reserved: this unit's row is claimed now, as without a reserve.
    return ClaimOne(row, error);
}

void CUnitRowReserve::GiveBack(int64_t row) {
    std::lock_guard<std::mutex> lock(mutex);
    rows.insert(std::upper_bound(rows.begin(), rows.end(), row), row);
}

void CUnitRowReserve::Finish() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (keeper.joinable()) keeper.join();
    std::deque<int64_t> left;
    {
        std::lock_guard<std::mutex> lock(mutex);
        left.swap(rows);
    }
    if (left.empty()) return;
    std::lock_guard<std::mutex> lock(claimMutex);
    std::string error;
    IJournalStore* store = open(error);
    if (store == nullptr) return;
    // A row that cannot be given back now stays claimed: never handed out twice.
    for (int64_t row : left) store->ReleaseUnitRow(pool, row, reservation, error);
}
