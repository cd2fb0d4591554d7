#include "journal/journal_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "journal/connection_text.h"
#include "journal/forwarding_journal.h"
#include "journal/pg_journal.h"
#include "journal/server_listing.h"
#include "journal/sqlite_journal.h"
#include "os/make_directories.h"
#include "os/user_directories.h"

namespace {

constexpr char kStateSubdirectory[] = "/varnel";
constexpr char kJournalFileName[] = "/journal.sqlite";
constexpr mode_t kDirectoryMode = 0700;

std::string StateDirectory() {
    const std::string stateHome = StateHome();
    // An empty result is passed on as the sign that there is no place for the journal; appending
    // regardless would give "/varnel" at the file system root.
    return stateHome.empty() ? stateHome : stateHome + kStateSubdirectory;
}

std::unique_ptr<CSqliteJournal> OpenFile(const std::string& path, std::string& error) {
    auto journal = std::make_unique<CSqliteJournal>();
    if (!journal->Open(path, error)) return nullptr;
    return journal;
}

// The stores a selector's scheme names. A server store is reached through
// the local file, where records wait while the server is away. A third
// kind of store is one more line here (and its file pair and test fixture).
struct ServerScheme {
    const char* prefix;
    std::unique_ptr<IJournalStore> (*make)(const std::string& uri,
                                           const CForwardingJournal::Tell& notices);
};

std::unique_ptr<IJournalStore> MakePgJournal(const std::string& uri,
                                             const CForwardingJournal::Tell& notices) {
    auto journal = std::make_unique<CPgJournal>(uri);
    if (notices) journal->SetNoticeSink(notices);
    return journal;
}

// A journal's news for the user, on standard error under the program's
// name (varnel-cli, varnel).
void SayOnStandardError(const std::string& line) {
    std::fprintf(stderr, "%s: journal: %s\n", program_invocation_short_name, line.c_str());
}

constexpr ServerScheme kServerSchemes[] = {
    {"postgresql://", MakePgJournal},
    {"postgres://", MakePgJournal},
};

// The entry whose scheme `selector` starts with; null for a plain path.
const ServerScheme* FindServerScheme(const std::string& selector) {
    for (const ServerScheme& scheme : kServerSchemes) {
        if (selector.rfind(scheme.prefix, 0) == 0) return &scheme;
    }
    return nullptr;
}

std::unique_ptr<CSqliteJournal> OpenDefaultFile(std::string& error) {
    std::string directory = StateDirectory();
    if (directory.empty()) {
        error = "no journal directory: neither XDG_STATE_HOME nor HOME is set";
        return nullptr;
    }
    // Comes before the open, so a directory that fails the checks never has a journal opened in
    // it.
    if (!MakePrivateDirectory(directory, error)) return nullptr;
    return OpenFile(directory + kJournalFileName, error);
}

}  // namespace

std::string DefaultJournalPath() {
    std::string directory = StateDirectory();
    return directory.empty() ? directory : directory + kJournalFileName;
}

std::string JournalSelector(const std::string& given) {
    if (!given.empty()) return given;
    const char* fromEnvironment = std::getenv(kJournalEnvironment);
    // A null pointer must not reach std::string. A variable set to empty text ends up the same as
    // an unset one: the default file.
    return fromEnvironment != nullptr ? fromEnvironment : std::string();
}

bool IsServerJournal(const std::string& selector) {
    return FindServerScheme(selector) != nullptr;
}

bool MakePrivateDirectory(const std::string& path, std::string& error) {
    if (!MakeDirectories(path, kDirectoryMode, error)) return false;
    // The journal's own directory is where records could be replaced or
    // read by others: it is checked, not trusted.
    struct stat info {};
    // lstat describes a link itself, where stat would describe its target, so a link to a
    // directory fails the type test below.
    if (lstat(path.c_str(), &info) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = path + ": not a directory (a link is not followed)";
        return false;
    }
    if (info.st_uid != geteuid()) {
        error = path + ": owned by another user";
        return false;
    }
    // Only the write bits of group and others matter: mode 0755 passes, while 0775 is refused for
    // its group write bit.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = path + ": writable by other users";
        return false;
    }
    return true;
}

std::unique_ptr<IJournalStore> OpenJournal(const std::string& selector, std::string& error,
                                           bool showServerNotices) {
    if (selector.empty()) return OpenDefaultFile(error);
    const ServerScheme* scheme = FindServerScheme(selector);
    if (scheme == nullptr) return OpenFile(selector, error);
    // Refused before anything is saved: a password in the text is in the
    // process list for every user (and in a shell's history).
    const std::string problem = ConnectionTextProblem(selector);
    if (!problem.empty()) {
        error = problem;
        return nullptr;
    }
    std::unique_ptr<CSqliteJournal> local = OpenDefaultFile(error);
    if (!local) return nullptr;
    // The server may be away now: the records wait in the local file.
    return std::make_unique<CForwardingJournal>(
        std::move(local),
        scheme->make(selector, showServerNotices ? SayOnStandardError : CForwardingJournal::Tell()),
        SayOnStandardError);
}

std::unique_ptr<IJournalStore> OpenJournalForReading(const std::string& selector,
                                                     std::string& error, bool showServerNotices) {
    const ServerScheme* scheme = FindServerScheme(selector);
    if (scheme == nullptr) {
        const std::string path = selector.empty() ? DefaultJournalPath() : selector;
        if (path.empty()) {
            error = "no journal directory: neither XDG_STATE_HOME nor HOME is set";
            return nullptr;
        }
        auto journal = std::make_unique<CSqliteJournal>();
        if (!journal->OpenReadOnly(path, error)) return nullptr;
        return journal;
    }
    const std::string problem = ConnectionTextProblem(selector);
    if (!problem.empty()) {
        error = problem;
        return nullptr;
    }
    // The local file holds what this station has not sent yet; none there
    // (or no file at all) is no error for a listing.
    std::unique_ptr<CSqliteJournal> local;
    std::string localProblem;
    const std::string localPath = DefaultJournalPath();
    struct stat info {};
    if (!localPath.empty() && lstat(localPath.c_str(), &info) == 0) {
        local = std::make_unique<CSqliteJournal>();
        if (!local->OpenReadOnly(localPath, localProblem)) local.reset();
    }
    return std::make_unique<CServerListing>(
        std::move(local), localProblem,
        scheme->make(selector, showServerNotices ? SayOnStandardError : CForwardingJournal::Tell()),
        SayOnStandardError);
}
