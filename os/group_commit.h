// Work that several threads need at the same moment, done once for all of
// them (group commit): the journal's saves, the backup directory's syncs.
// A caller adds its item; when no write is under way it writes itself,
// taking every item waiting (its own among them), otherwise it waits for
// the write under way to end and for the next one to take its item. A
// write only ever takes items added before it took them, so an item's work
// is done by a write that began after the item was added; a caller alone
// writes at once, nothing waits for company.
//
// Threads: any; the write runs on one caller's thread, without the lock.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

template <typename Item>
class CGroupCommit {
  public:
    // Hands out the items waiting now, once each.
    class Taker {
      public:
        explicit Taker(CGroupCommit& group) : group(group) {}
        std::vector<Item*> operator()() {
            std::lock_guard<std::mutex> lock(group.mutex);
            std::vector<Item*> taken;
            taken.swap(group.waiting);
            return taken;
        }

      private:
        CGroupCommit& group;
    };

    // Returns once `mine` has been written. `write(take)` is the writing
    // caller's work: it calls `take()` at least once (more calls take the
    // items that arrived meanwhile) and returns every item it took. The
    // group marks each item's `done` (a bool), under its lock.
    template <typename Write>
    void Join(Item& mine, Write&& write) {
        std::unique_lock<std::mutex> lock(mutex);
        mine.done = false;
        waiting.push_back(&mine);
        written.wait(lock, [&] { return mine.done || !writing; });
        if (mine.done) return;
        writing = true;
        lock.unlock();
        Taker take(*this);
        const std::vector<Item*> batch = write(take);
        lock.lock();
        writing = false;
        for (Item* item : batch) item->done = true;
        written.notify_all();
    }

  private:
    std::mutex mutex;
    std::condition_variable written;
    std::vector<Item*> waiting;   // added, not yet taken by a write
    bool writing = false;
};
