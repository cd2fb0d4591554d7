/*
 * Turns a text rule into two bounds and applies them to one port's backup list. Parsing fills a
 * local copy first, so a rejected text leaves the caller's rule as it was. Selection touches no
 * file: it returns indexes, and the caller does the removing.
 */
#include "editing/backup_retention.h"

#include <charconv>
#include <cstdlib>

namespace {

constexpr long kLargestBound = 1000000;
constexpr std::time_t kSecondsPerDay = 24 * 60 * 60;

bool ParseBound(std::string_view text, long& value) {
    if (text.empty()) return false;
    long parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The number must fill the whole text: "5,3" after the first comma stops at the next one and
    // is refused.
    if (error != std::errc() || end != text.data() + text.size()) return false;
    if (parsed < 0 || parsed > kLargestBound) return false;
    value = parsed;
    return true;
}

}  // namespace

bool ParseBackupRetention(std::string_view text, BackupRetention& retention) {
    BackupRetention parsed;
    const size_t comma = text.find(',');
    if (!ParseBound(text.substr(0, comma), parsed.count)) return false;
    // Without a comma the days keep their default, so "5" means 5 backups and 365 days; "5," is
    // refused.
    if (comma != std::string_view::npos && !ParseBound(text.substr(comma + 1), parsed.days)) {
        return false;
    }
    retention = parsed;
    return true;
}

BackupRetention BackupRetentionFromEnvironment() {
    BackupRetention retention;
    const char* value = std::getenv(kKeepBackupsEnvironment);
    if (value != nullptr) ParseBackupRetention(value, retention);
    return retention;
}

std::vector<size_t> BackupsToRemove(const std::vector<BackupEntry>& entries, std::time_t now,
                                    const BackupRetention& retention) {
    std::vector<size_t> removed;
    if (entries.size() < 2) return removed;
    const size_t newest = entries.size() - 1;
    // With 103 entries and a count of 100 this is 3, so indexes 0 to 2 go.
    const size_t beyondCount =
        retention.count > 0 && entries.size() > static_cast<size_t>(retention.count)
            ? entries.size() - static_cast<size_t>(retention.count)
            : 0;
    const std::time_t oldest = retention.days > 0 ? now - retention.days * kSecondsPerDay : 0;
    for (size_t i = 0; i < newest; ++i) {
        // A name listed twice is still the file just written.
        if (entries[i].name == entries[newest].name) continue;
        if (i < beyondCount || (retention.days > 0 && entries[i].taken < oldest)) {
            // Indexes come out ascending; ApplyRetention walks them in step with the entries and
            // relies on that.
            removed.push_back(i);
        }
    }
    return removed;
}
