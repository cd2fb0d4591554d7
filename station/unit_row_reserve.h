// Unit rows claimed ahead (--reserve N): the station keeps up to N rows of
// its pool claimed under a reservation of its own, so that a unit still
// gets its row while the journal server cannot be reached. A unit takes
// the oldest reserved row; a thread of the reserve's own claims new ones
// while the server answers (waiting longer after each failure), so that no
// unit waits for a server that is away. A row whose unit wrote nothing
// comes back to the reserve; at Finish (a clean end) every row still in
// the reserve is given back to the pool. A row is handed to one unit only.
//
// Errors: the claims' reasons are kept and said by Take when the reserve
// is empty and the server fails. Threads: any; Finish once, after the
// units.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "journal/journal_store.h"
#include "journal/unit_pool.h"

class CUnitRowReserve {
  public:
    // `open` gives the station's store (null with the reason while it
    // cannot be opened). Claims the first rows on the caller's thread.
    using OpenStore = std::function<IJournalStore*(std::string& error)>;
    CUnitRowReserve(OpenStore open, const UnitPool& pool, size_t size);
    ~CUnitRowReserve();
    CUnitRowReserve(const CUnitRowReserve&) = delete;
    CUnitRowReserve& operator=(const CUnitRowReserve&) = delete;

    // A reserved row for a unit; with none left, a row claimed now under
    // the reservation. `row` 0: every row is taken. False: no row, the
    // server could not be reached (the reason in `error`).
    bool Take(int64_t& row, std::string& error);
    // A row taken whose values reached no device: the next unit's.
    void GiveBack(int64_t row);
    // Stops claiming and gives every reserved row back to the pool.
    void Finish();

  private:
    bool ClaimOne(int64_t& row, std::string& error);
    void Keep();

    const OpenStore open;
    const UnitPool pool;
    const size_t size;
    const std::string reservation;  // the uuid the rows are claimed under

    std::mutex claimMutex;  // one claim at a time: rows come in order
    std::mutex mutex;       // guards what follows
    std::condition_variable wake;
    std::deque<int64_t> rows;  // reserved, in the file's order
    bool exhausted = false;    // the pool had no row left at the last claim
    bool stopping = false;
    std::thread keeper;  // last: starts once everything above is made
};
