// What every journal store does, one typed suite for all of them: a record
// saved and listed, the same revision twice, a newer revision replacing the
// record and an older one ignored, a listing's filters and its order, unit
// rows handed out once and given back only by their taker, what the store
// calls itself, and a flush. Each store is a fixture of
// tests/journal/journal_store_fixtures.h.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "journal/journal_run.h"
#include "journal/journal_store.h"
#include "journal/reason_code.h"
#include "tests/journal/journal_store_fixtures.h"

namespace {

using namespace journal_test;

// Holds each store type in JournalStores to one contract, reached through IJournalStore. SetUp
// connects to a fresh backing; tests write either by Save() with a chosen revision or through
// CJournalRun, which stamps and saves the record itself, and read back by listing. The stored
// state belongs to the backing and outlives a connection, so a test plays a restart or a second
// station by calling Connect() again. Two rules run through the suite: a record is replaced only
// by a higher revision of the same uuid, and a unit row stays with its taker until that taker
// releases it.
template <typename Store>
class JournalStoreCases : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(backing.Problem(), "");
        store = backing.Connect();
        ASSERT_NE(store, nullptr);
    }

    // Sets only what the caller of a run supplies; uuid, times, host, user and revision are left
    // for CJournalRun to fill in.
    static JournalRecord Record(const std::string& port, const std::string& unit) {
        JournalRecord record;
        record.port = port;
        record.unitId = unit;
        record.operation = "set";
        return record;
    }
    // A record as a run saves it, with its start time and revision given.
    static JournalRecord Saved(const std::string& started, int64_t revision,
                               const std::string& result) {
        // Each call makes a new uuid, so a test that wants a second revision of one record must
        // change and save the same object, not call this again.
        JournalRecord record = Record("COM1", "a");
        record.uuid = NewRecordUuid();
        record.started = started;
        record.revision = revision;
        record.result = result;
        return record;
    }
    // The default filter sets no condition and lists the whole journal. A failed listing is
    // reported without ending the test, as ASSERT can't be used where a value is returned.
    std::vector<JournalRecord> ListAll(const JournalFilter& filter = {}) {
        std::vector<JournalRecord> records;
        std::string error;
        EXPECT_TRUE(store->List(filter, records, error)) << error;
        return records;
    }

    // Must stay ahead of the store: members are destroyed in reverse order, so the connection goes
    // before its backing.
    Store backing;
    std::unique_ptr<IJournalStore> store;
};

TYPED_TEST_SUITE(JournalStoreCases, JournalStores);

TYPED_TEST(JournalStoreCases, ARunIsOnRecordAsInterruptedUntilItCloses) {
    std::string error;
    CJournalRun run(*this->store, this->Record("COM3", "unit-1"));
    ASSERT_TRUE(run.Open(error)) << error;
    // The fields are name, before, written and after; after stays empty until the value has been
    // read back.
    run.Record().params.push_back({"volume", "05", "0a", ""});
    ASSERT_TRUE(run.Update(error)) << error;

    std::vector<JournalRecord> records = this->ListAll();
    ASSERT_EQ(records.size(), 1u);
    // The open record already says interrupted, so a program that dies here leaves a true result
    // without another write.
    EXPECT_EQ(records[0].result, kResultInterrupted);
    EXPECT_TRUE(records[0].ended.empty());
    ASSERT_EQ(records[0].params.size(), 1u);
    EXPECT_EQ(records[0].params[0].written, "0a");

    run.Record().params[0].after = "0a";
    run.Record().verify = kResultPass;
    ASSERT_TRUE(run.Close(kResultPass, ReasonCode::None, "", error)) << error;
    records = this->ListAll();
    ASSERT_EQ(records.size(), 1u);
    const JournalRecord& closed = records[0];
    EXPECT_EQ(closed.result, kResultPass);
    EXPECT_EQ(closed.verify, kResultPass);
    EXPECT_FALSE(closed.ended.empty());
    // Both times are UTC text of one fixed width, so comparing the strings compares the moments.
    EXPECT_GE(closed.ended, closed.started);
    EXPECT_EQ(closed.port, "COM3");
    EXPECT_EQ(closed.unitId, "unit-1");
    EXPECT_EQ(closed.operation, "set");
    EXPECT_FALSE(closed.host.empty());
    EXPECT_FALSE(closed.user.empty());
    // Open, Update and Close save one revision each.
    EXPECT_EQ(closed.revision, 3);
    EXPECT_EQ(closed.params[0].before, "05");
    EXPECT_EQ(closed.params[0].after, "0a");
    EXPECT_EQ(closed.uuid.size(), 36u);
}

TYPED_TEST(JournalStoreCases, ARunLeftWithoutCloseEndsAsInterrupted) {
    std::string error;
    {
        // The inner block ends the run's life without Close(), so its destructor writes the
        // closing record before the listing below. Unlike a run that is still open, this one gets
        // an end time, which tells the two kinds of interrupted record apart.
        CJournalRun run(*this->store, this->Record("COM1", "a"));
        ASSERT_TRUE(run.Open(error)) << error;
    }
    std::vector<JournalRecord> records = this->ListAll();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, kResultInterrupted);
    EXPECT_FALSE(records[0].ended.empty());
}

TYPED_TEST(JournalStoreCases, SavingTheSameRevisionTwiceKeepsOneRecord) {
    std::string error;
    JournalRecord record = this->Saved("2026-01-01T00:00:00.000Z", 1, kResultPass);
    record.params = {{"volume", "05", "0a", "0a"}};
    ASSERT_TRUE(this->store->Save(record, error)) << error;
    record.result = kResultFail;  // the same revision: not taken
    // An ignored save still returns true, so a sender can repeat a record without taking the
    // repeat for an error.
    ASSERT_TRUE(this->store->Save(record, error)) << error;
    std::vector<JournalRecord> records = this->ListAll();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, kResultPass);
    EXPECT_EQ(records[0].params.size(), 1u);
}

TYPED_TEST(JournalStoreCases, ANewerRevisionReplacesTheRecordAndItsParameters) {
    std::string error;
    JournalRecord record = this->Saved("2026-01-01T00:00:00.000Z", 1, kResultInterrupted);
    record.params = {{"volume", "05", "0a", ""}};
    ASSERT_TRUE(this->store->Save(record, error)) << error;
    // The uuid stays and the revision goes from 1 to 2, which makes this a replacement and not a
    // second record.
    record.revision = 2;
    record.result = kResultPass;
    record.port = "COM2";
    record.ended = "2026-01-01T00:00:01.000Z";
    record.durationMs = 1000;
    record.params = {{"volume", "05", "0a", "0a"}, {"name", "41", "4243", "4243"}};
    ASSERT_TRUE(this->store->Save(record, error)) << error;
    std::vector<JournalRecord> records = this->ListAll();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].revision, 2);
    EXPECT_EQ(records[0].result, kResultPass);
    EXPECT_EQ(records[0].port, "COM2");
    EXPECT_EQ(records[0].ended, "2026-01-01T00:00:01.000Z");
    EXPECT_EQ(records[0].durationMs, 1000);
    // Two, not three: the new list replaces the stored one, and the old volume entry with its
    // empty after is gone.
    ASSERT_EQ(records[0].params.size(), 2u);
    EXPECT_EQ(records[0].params[0].after, "0a");
    EXPECT_EQ(records[0].params[1].name, "name");
    EXPECT_EQ(records[0].params[1].after, "4243");
}

// The open revision arriving late (a record sent again) changes nothing.
TYPED_TEST(JournalStoreCases, AnOlderRevisionNeverReplacesANewerOne) {
    std::string error;
    JournalRecord record = this->Saved("2026-01-01T00:00:00.000Z", 2, kResultPass);
    record.params = {{"volume", "05", "0a", "0a"}};
    ASSERT_TRUE(this->store->Save(record, error)) << error;
    record.revision = 1;
    record.result = kResultInterrupted;
    // With the parameters emptied, a store that took this late revision would list 0 of them
    // instead of 1.
    record.params.clear();
    ASSERT_TRUE(this->store->Save(record, error)) << error;
    record.revision = 2;
    ASSERT_TRUE(this->store->Save(record, error)) << error;  // the same revision again: no change
    std::vector<JournalRecord> records = this->ListAll();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, kResultPass);
    EXPECT_EQ(records[0].params.size(), 1u);
}

TYPED_TEST(JournalStoreCases, FiltersSelectByUnitPortTimeAndResultOldestFirst) {
    std::string error;
    struct Row {
        const char* started;
        const char* port;
        const char* unit;
        const char* result;
    };
    // Saved out of time order, March first, so a listing in order of arrival would fail the checks
    // below.
    const Row rows[] = {
        {"2026-03-01T10:00:00.000Z", "COM2", "b", kResultFail},
        {"2026-01-01T10:00:00.000Z", "COM1", "a", kResultPass},
        {"2026-02-01T10:00:00.000Z", "COM1", "b", kResultPass},
    };
    for (const Row& row : rows) {
        JournalRecord record = this->Saved(row.started, 1, row.result);
        record.port = row.port;
        record.unitId = row.unit;
        ASSERT_TRUE(this->store->Save(record, error)) << error;
    }
    struct Case {
        JournalFilter filter;
        std::vector<std::string> started;
    };
    // The first four strings are unit, port, since and result. They are set by position, so
    // reordering the members of JournalFilter would shift them silently. An empty string sets no
    // condition, and the others must all hold: b, COM1 and pass together leave only February,
    // while a with fail leaves nothing. A since of 2026-02-01 takes in the record of 10:00 that
    // day.
    const Case cases[] = {
        {JournalFilter{}, {"2026-01", "2026-02", "2026-03"}},
        {{"b", "", "", "", "", "", "", ""}, {"2026-02", "2026-03"}},
        {{"", "COM1", "", "", "", "", "", ""}, {"2026-01", "2026-02"}},
        {{"", "", "2026-02-01", "", "", "", "", ""}, {"2026-02", "2026-03"}},
        {{"", "", "", kResultFail, "", "", "", ""}, {"2026-03"}},
        {{"", "", "", kResultInterrupted, "", "", "", ""}, {}},
        {{"a", "", "", kResultFail, "", "", "", ""}, {}},
        {{"b", "COM1", "", kResultPass, "", "", "", ""}, {"2026-02"}},
        {{"a", "COM2", "", "", "", "", "", ""}, {}},
        // Text that looks like SQL is only a value.
        {{"' OR 1=1 --", "", "", "", "", "", "", ""}, {}},
    };
    for (const Case& c : cases) {
        std::vector<JournalRecord> records = this->ListAll(c.filter);
        ASSERT_EQ(records.size(), c.started.size())
            << c.filter.unitId << c.filter.port << c.filter.since << c.filter.result;
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].started.substr(0, 7), c.started[i]);
        }
    }
}

// The line's filters: the latest start at its own precision, the host,
// the operation and the reason's code; each record's latest revision is
// what they see.
TYPED_TEST(JournalStoreCases, FiltersSelectByUntilHostOperationAndReasonCode) {
    std::string error;
    struct Row {
        const char* started;
        const char* host;
        const char* operation;
        const char* code;
    };
    // The second and third rows lie one millisecond apart across midnight, to test where a day
    // given as until ends.
    const Row rows[] = {
        {"2026-03-01T10:00:00.000Z", "st1", "station", "write-refused"},
        {"2026-03-01T23:59:59.999Z", "st2", "station", ""},
        {"2026-03-02T00:00:00.000Z", "st1", "set", "no-reply"},
    };
    for (const Row& row : rows) {
        // Revision 1 is interrupted and has no code; a filter that looked at it would miss the
        // code that comes with revision 2.
        JournalRecord record = this->Saved(row.started, 1, kResultInterrupted);
        record.host = row.host;
        record.operation = row.operation;
        ASSERT_TRUE(this->store->Save(record, error)) << error;
        // Closed later: the filters see the closing revision.
        record.revision = 2;
        record.result = *row.code == '\0' ? kResultPass : kResultFail;
        record.reasonCode = row.code;
        ASSERT_TRUE(this->store->Save(record, error)) << error;
    }
    struct Case {
        JournalFilter filter;
        std::vector<std::string> started;
    };
    auto filter = [](const char* until, const char* host, const char* operation, const char* code) {
        JournalFilter f;
        f.until = until;
        f.host = host;
        f.operation = operation;
        f.reasonCode = code;
        return f;
    };
    // until reaches to the end of its own precision: 2026-03-01 takes in 23:59:59.999 but not the
    // next midnight, and 2026-03-01T10:00 takes in the record at exactly 10:00:00.000.
    const Case cases[] = {
        {filter("2026-03-01", "", "", ""), {"2026-03-01T10", "2026-03-01T23"}},
        {filter("2026-03-01T10:00", "", "", ""), {"2026-03-01T10"}},
        {filter("2026-02-28", "", "", ""), {}},
        {filter("", "st1", "", ""), {"2026-03-01T10", "2026-03-02T00"}},
        {filter("", "", "set", ""), {"2026-03-02T00"}},
        {filter("", "", "", "write-refused"), {"2026-03-01T10"}},
        {filter("", "st1", "station", "no-reply"), {}},
        {filter("2026-03-02", "st1", "set", "no-reply"), {"2026-03-02T00"}},
        {filter("", "' OR 1=1 --", "", ""), {}},
    };
    for (const Case& c : cases) {
        std::vector<JournalRecord> records = this->ListAll(c.filter);
        ASSERT_EQ(records.size(), c.started.size())
            << c.filter.until << "|" << c.filter.host << "|" << c.filter.operation << "|"
            << c.filter.reasonCode;
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].started.substr(0, 13), c.started[i]);
            // Each record was saved twice, so revision 2 shows that the listing gives the closing
            // state and not the opening one.
            EXPECT_EQ(records[i].revision, 2);
        }
    }
}

// Records that started in the same millisecond are listed as they came.
TYPED_TEST(JournalStoreCases, RecordsOfOneMomentAreListedInTheOrderSaved) {
    std::string error;
    std::vector<std::string> saved;
    for (int i = 0; i < 4; ++i) {
        JournalRecord record = this->Saved("2026-05-01T00:00:00.000Z", 1, kResultPass);
        // Random uuids: the order of arrival, not of the key, is what lists.
        ASSERT_TRUE(this->store->Save(record, error)) << error;
        saved.push_back(record.uuid);
    }
    std::vector<std::string> listed;
    for (const JournalRecord& record : this->ListAll()) listed.push_back(record.uuid);
    // Four random uuids fall into the saved order by chance once in 24 times, so a store that
    // broke ties by uuid would nearly always fail here.
    EXPECT_EQ(listed, saved);
}

// Rows are numbered from 1. A claim that finds none free returns true with row 0: running out is
// an answer, not an error.
TYPED_TEST(JournalStoreCases, UnitRowsAreHandedOutOnceAndReleasedOnlyByTheirTaker) {
    std::string error;
    int64_t row = 0;
    const UnitPool units = Pool("/units.csv", "sn", {"a", "b", "c"});
    IJournalStore& first = *this->store;
    ASSERT_TRUE(first.ClaimUnitRow(units, "r1", row, error)) << error;
    EXPECT_EQ(row, 1);
    ASSERT_TRUE(first.ClaimUnitRow(units, "r2", row, error)) << error;
    EXPECT_EQ(row, 2);
    // The values a and b are already taken, but under sn. The column is part of what identifies a
    // value, so under mac they are still free.
    ASSERT_TRUE(first.ClaimUnitRow(Pool("/other.csv", "mac", {"a", "b"}), "r3", row, error))
        << error;
    EXPECT_EQ(row, 1) << "another pool's rows are its own";
    // Closes the first connection. The reference first dangles from here on, so the rest of the
    // test uses again.
    this->store.reset();

    // A new connection (a restart) goes on where the last one stopped.
    std::unique_ptr<IJournalStore> again = this->backing.Connect();
    ASSERT_NE(again, nullptr);
    // r2 holds row 2, so this release succeeds without freeing anything, and the next claim gets 3
    // rather than 2.
    ASSERT_TRUE(again->ReleaseUnitRow(units, 2, "someone-else", error)) << error;
    ASSERT_TRUE(again->ClaimUnitRow(units, "r4", row, error)) << error;
    EXPECT_EQ(row, 3);
    ASSERT_TRUE(again->ClaimUnitRow(units, "r5", row, error)) << error;
    EXPECT_EQ(row, 0) << "every row is taken";
    // Released by its taker, row 2 is free again and goes to the next claim, though row 3 was
    // handed out in between.
    ASSERT_TRUE(again->ReleaseUnitRow(units, 2, "r2", error)) << error;
    ASSERT_TRUE(again->ClaimUnitRow(units, "r6", row, error)) << error;
    EXPECT_EQ(row, 2);
}

// A row is known by what it holds: the file edited (a row put first, rows
// swapped), copied elsewhere or given under another path hands out no row
// a unit already took.
TYPED_TEST(JournalStoreCases, AnEditedOrCopiedFileHandsOutNoRowTwice) {
    std::string error;
    int64_t row = 0;
    std::set<std::string> handedOut;
    // Claims a row of a file of `path` holding `values`, and keeps its value.
    auto take = [&](const std::string& path, const std::vector<std::string>& values,
                    const std::string& uuid) {
        ASSERT_TRUE(this->store->ClaimUnitRow(Pool(path, "sn", values), uuid, row, error)) << error;
        // 0 means no row, and row - 1 would turn it into an index far outside the list.
        if (row == 0) return;
        const std::string& value = values[static_cast<size_t>(row - 1)];
        // insert() reports false for a value already in the set, which catches a repeat under a
        // new row number or path. The set tells sn-3 from SN-3, so letter case is tested by the
        // row numbers instead.
        EXPECT_TRUE(handedOut.insert(value).second) << value << " twice";
    };
    const std::vector<std::string> first = {"SN-1", "SN-2", "SN-3"};
    take("/line/units.csv", first, "u1");
    take("/line/units.csv", first, "u2");
    EXPECT_EQ(handedOut, (std::set<std::string>{"SN-1", "SN-2"}));

    const std::vector<std::string> edited = {"SN-0", "SN-2", "SN-1", "SN-3", "SN-4"};
    take("/line/units.csv", edited, "u3");
    EXPECT_EQ(row, 1) << "the new first row is free";
    take("/line/units.csv", edited, "u4");
    EXPECT_EQ(row, 4) << "SN-2 and SN-1 moved but stay taken";
    const std::vector<std::string> copied = {"sn-3", "SN-4", "SN-5"};
    take("/elsewhere/copy.csv", copied, "u5");
    EXPECT_EQ(row, 2) << "sn-3 is SN-3 in other letter case";
    take("/elsewhere/copy.csv", copied, "u6");
    EXPECT_EQ(row, 3);
    take("/elsewhere/copy.csv", copied, "u7");
    EXPECT_EQ(row, 0);
    // Seven claims on three lists gave out SN-0 to SN-5 once each, and the last claim found
    // nothing.
    EXPECT_EQ(handedOut.size(), 6u);
}

// Two stations on one store, taking turns: each row goes to one of them.
TYPED_TEST(JournalStoreCases, UnitRowsAreHandedOutOnceAcrossConnections) {
    std::unique_ptr<IJournalStore> second = this->backing.Connect();
    ASSERT_NE(second, nullptr);
    std::string error;
    std::set<int64_t> rows;
    int handedOut = 0;
    const UnitPool line = Pool("/line.csv", "sn", {"x", "y", "z"});
    for (int i = 0; i < 4; ++i) {
        int64_t row = 0;
        // Even turns use the fixture's connection and odd turns the second one, so neither can
        // rely on what it remembers of its own claims. Four turns meet three rows, and one turn
        // goes without.
        IJournalStore& station = i % 2 == 0 ? *this->store : *second;
        ASSERT_TRUE(station.ClaimUnitRow(line, "r" + std::to_string(i), row, error)) << error;
        if (row != 0) {
            rows.insert(row);
            ++handedOut;
        }
    }
    EXPECT_EQ(rows, (std::set<int64_t>{1, 2, 3}));
    // The set alone would hide a row given out twice, so the number of successful claims is
    // compared too.
    EXPECT_EQ(handedOut, 3);
}

// A journal an older version made is brought up to date on first use, and
// every record, parameter and taken row in it is kept.
TYPED_TEST(JournalStoreCases, ASchemaOneJournalIsUpgradedKeepingEveryRecord) {
    TypeParam old;
    ASSERT_EQ(old.Problem(), "");
    ASSERT_EQ(old.WriteSchemaOne(), "");
    // A local store that hides the fixture's one. It connects after WriteSchemaOne(), so that it
    // meets the old journal.
    std::unique_ptr<IJournalStore> store = old.Connect();
    ASSERT_NE(store, nullptr);
    std::string error;
    std::vector<JournalRecord> records;
    ASSERT_TRUE(store->List({}, records, error)) << error;
    ASSERT_EQ(records.size(), 1u);
    JournalRecord kept = records[0];
    EXPECT_EQ(kept.uuid, "0f2c1b5e-0000-4000-8000-000000000001");
    EXPECT_EQ(kept.revision, 3);
    EXPECT_EQ(kept.started, "2026-06-01T08:00:00.000Z");
    EXPECT_EQ(kept.ended, "2026-06-01T08:00:02.500Z");
    EXPECT_EQ(kept.host, "st1");
    EXPECT_EQ(kept.user, "op");
    EXPECT_EQ(kept.port, "COM4");
    EXPECT_EQ(kept.devicePath, "/dev/ttyUSB0");
    EXPECT_EQ(kept.usbSerial, "A1");
    EXPECT_EQ(kept.usbPortPath, "1-1.2");
    EXPECT_EQ(kept.unitId, "SN-7");
    EXPECT_EQ(kept.operation, "station");
    EXPECT_EQ(kept.result, kResultFail);
    EXPECT_EQ(kept.reason, "Setting parameter failed");
    EXPECT_EQ(kept.reasonCode, "") << "an older record has no code";
    EXPECT_EQ(kept.verify, kResultFail);
    EXPECT_EQ(kept.backupPath, "/b/backup.ini");
    EXPECT_EQ(kept.durationMs, 2500);
    EXPECT_EQ(kept.unitSource, "/units.csv");
    EXPECT_EQ(kept.unitRow, 1);
    EXPECT_EQ(kept.retryOf, "") << "an older record is no retry";
    ASSERT_EQ(kept.params.size(), 2u);
    EXPECT_EQ(kept.params[0].name, "addr");
    EXPECT_EQ(kept.params[0].after, "09");
    EXPECT_EQ(kept.params[1].name, "volume");
    EXPECT_EQ(kept.params[1].written, "0040");
    EXPECT_EQ(kept.params[1].after, "");

    int64_t row = 0;
    // The old claim knows its row only by file and number, so the path here has to be the one in
    // unitSource above.
    ASSERT_TRUE(store->ClaimUnitRow(Pool("/units.csv", "sn", {"SN-7", "SN-8"}), "r2", row, error))
        << error;
    EXPECT_EQ(row, 2) << "the row the old journal handed out by its number stays taken";

    // The upgraded journal takes codes and first attempts, also from a new
    // connection.
    kept.revision = 4;
    // The stored record is at revision 3; without the step to 4 this save would be ignored and the
    // new fields lost.
    kept.reasonCode = ReasonCodeText(ReasonCode::WriteRefused);
    kept.retryOf = "0f2c1b5e-0000-4000-8000-000000000000";
    ASSERT_TRUE(store->Save(kept, error)) << error;
    // Closing this connection first makes the next one read what was stored, not what this one
    // still held.
    store.reset();
    std::unique_ptr<IJournalStore> again = old.Connect();
    ASSERT_NE(again, nullptr);
    records.clear();
    ASSERT_TRUE(again->List({}, records, error)) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].reasonCode, "write-refused");
    EXPECT_EQ(records[0].retryOf, "0f2c1b5e-0000-4000-8000-000000000000");
    EXPECT_EQ(records[0].params.size(), 2u);
}

// The code of a failure is kept beside its text.
TYPED_TEST(JournalStoreCases, AFailuresCodeIsKeptBesideItsText) {
    std::string error;
    CJournalRun run(*this->store, this->Record("COM2", "u"));
    ASSERT_TRUE(run.Open(error)) << error;
    // Close() takes the code as an enum value, and the listing gives it back in its text form,
    // here verify-mismatch.
    ASSERT_TRUE(run.Close(kResultFail, ReasonCode::VerifyMismatch,
                          "volume: written 0a, read back 05", error))
        << error;
    std::vector<JournalRecord> records = this->ListAll();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].reasonCode, "verify-mismatch");
    EXPECT_EQ(records[0].reason, "volume: written 0a, read back 05");
}

TYPED_TEST(JournalStoreCases, DescribeNamesTheStore) {
    EXPECT_EQ(this->store->Describe(), this->backing.Description());
}

// After a flush nothing waits: another connection lists every record.
TYPED_TEST(JournalStoreCases, AFlushLeavesNothingWaiting) {
    std::string error;
    // Each run saves on Open and again on Close, so up to six saves can be waiting when Flush() is
    // called.
    for (int i = 0; i < 3; ++i) {
        CJournalRun run(*this->store, this->Record("COM" + std::to_string(i + 1), "f"));
        ASSERT_TRUE(run.Open(error)) << error;
        ASSERT_TRUE(run.Close(kResultPass, ReasonCode::None, "", error)) << error;
    }
    // Cleared so that the check for an empty error after Flush() speaks for that call alone.
    error.clear();
    EXPECT_TRUE(this->store->Flush(error)) << error;
    EXPECT_TRUE(error.empty()) << error;
    // The first connection stays open, so the records can't have arrived merely because it was
    // closed.
    std::unique_ptr<IJournalStore> other = this->backing.Connect();
    ASSERT_NE(other, nullptr);
    std::vector<JournalRecord> records;
    ASSERT_TRUE(other->List({}, records, error)) << error;
    ASSERT_EQ(records.size(), 3u);
    // A pass shows that the closing revisions arrived, since the opening ones say interrupted.
    for (const JournalRecord& record : records) EXPECT_EQ(record.result, kResultPass);
}

}  // namespace
