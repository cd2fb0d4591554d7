/*
 * Keeps the record of one run in the store from start to end. Open saves revision 1 as
 * interrupted, and Update and Close save the same uuid under higher revisions. Update and Close
 * act only between a successful Open and the first Close, and the destructor closes a run still
 * open. The free functions supply the time texts, uuid, host and user that go into the record.
 */
#include "journal/journal_run.h"

#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

constexpr size_t kUuidBytes = 16;
constexpr size_t kHostNameMax = 256;
constexpr size_t kPasswdBufferSize = 16384;

}  // namespace

std::string UtcTimeText(std::chrono::system_clock::time_point when) {
    auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    std::time_t seconds = static_cast<std::time_t>(sinceEpoch.count() / 1000);
    int millis = static_cast<int>(sinceEpoch.count() % 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // strftime has no milliseconds, so they are appended, padded to three digits to keep the width
    // fixed: 1500 ms after the epoch ends in "01.500Z".
    std::snprintf(text + length, sizeof text - length, ".%03dZ", millis);
    return text;
}

std::string NewRecordUuid() {
    unsigned char bytes[kUuidBytes] = {};
    size_t got = 0;
    // getrandom may return fewer bytes than asked for or be interrupted by a signal, so it is
    // called until all 16 are there.
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::abort();  // no randomness: a duplicate key would lose a record
        }
        got += static_cast<size_t>(n);
    }
    // Sets the version (4) and variant bits and keeps the other bits random: 0xab becomes 0x4b
    // here, and 0xff becomes 0xbf in byte 8.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

std::string JournalHostName() {
    // The extra zero byte ends the name even if gethostname fills its whole range without a
    // terminator.
    char name[kHostNameMax + 1] = {};
    if (gethostname(name, kHostNameMax) != 0) return std::string();
    return name;
}

std::string JournalUserName() {
    std::vector<char> buffer(kPasswdBufferSize);
    passwd entry{};
    passwd* found = nullptr;
    // A user without a passwd entry is no error: the call returns 0 with `found` null, and the
    // numeric id is used instead.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_name != nullptr) {
        return found->pw_name;
    }
    return std::to_string(geteuid());
}

CJournalRun::CJournalRun(IJournalStore& store, JournalRecord base)
    : store(store), record(std::move(base)) {}

CJournalRun::~CJournalRun() {
    if (!IsOpen()) return;
    std::string ignored;
    Close(kResultInterrupted, ReasonCode::Interrupted, "ended before its result was known",
          ignored);
}

bool CJournalRun::Open(std::string& error) {
    record.uuid = NewRecordUuid();
    record.revision = 1;
    record.started = UtcTimeText(std::chrono::system_clock::now());
    record.ended.clear();
    record.result = kResultInterrupted;
    if (record.host.empty()) record.host = JournalHostName();
    if (record.user.empty()) record.user = JournalUserName();
    startedAt = std::chrono::steady_clock::now();
    // `opened` is set only after this save succeeds; otherwise Update, Close and the destructor
    // save nothing.
    if (!store.Save(record, error)) return false;
    opened = true;
    return true;
}

bool CJournalRun::Update(std::string& error) {
    if (!IsOpen()) return false;
    // The store ignores a revision it already has, so each save needs a new number.
    ++record.revision;
    return store.Save(record, error);
}

bool CJournalRun::Close(const std::string& result, ReasonCode code, const std::string& reason,
                        std::string& error) {
    if (!IsOpen()) return false;
    // Set before the save, so that even if it fails the destructor does not save the run again as
    // interrupted.
    closed = true;
    record.result = result;
    record.reason = reason;
    record.reasonCode = ReasonCodeText(code);
    record.ended = UtcTimeText(std::chrono::system_clock::now());
    // Measured on the steady clock, so setting the system clock during a run does not distort the
    // duration.
    record.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - startedAt)
                            .count();
    ++record.revision;
    return store.Save(record, error);
}
