/*
 * Decides how a PostgreSQL connection text may be shown and whether it can be accepted, going by
 * libpq's own reading of it. Both public functions run the same parse, which loads libpq, walks
 * the options it returns and sets flags while building a redacted "key=value" copy. The flags only
 * mean something in order: without a loaded library nothing was read, and without a readable text
 * no field was looked at.
 */
#include "journal/connection_text.h"

#include <memory>
#include <string>

#include "journal/pq_calls.h"

namespace {

constexpr char kNotShown[] = "a PostgreSQL server (its connection text is not shown: ";

// What libpq's parse of a connection text found.
struct ParsedConnection {
    bool loaded = false;     // libpq is there
    bool readable = false;   // libpq read the text
    bool secret = false;     // a field libpq hides has a value
    bool splitHost = false;  // the host part ended before the user meant it to
    std::string fields;      // "key=value ..." with each secret as ***
};

// Takes "5432" and also "5432,5433", since libpq allows one port per host; an empty text passes
// too.
bool IsPortList(const std::string& port) {
    for (char c : port) {
        if ((c < '0' || c > '9') && c != ',') return false;
    }
    return true;
}

bool IsUri(const std::string& text) {
    return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

// A value of a key=value string: quoted when it has a space, a quote or a
// backslash, or is empty.
std::string QuotedValue(const std::string& value) {
    if (!value.empty() && value.find_first_of(" '\\") == std::string::npos) return value;
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

ParsedConnection Parse(const std::string& text) {
    ParsedConnection parsed;
    const PqCalls* pq = LoadPq();
    if (pq == nullptr) return parsed;
    parsed.loaded = true;
    char* message = nullptr;
    PQconninfoOption* options = pq->PQconninfoParse(text.c_str(), &message);
    // libpq's message may quote the text: it is never shown.
    if (message != nullptr) pq->PQfreemem(message);
    // Leaves loaded true and readable false, so callers can tell a bad text from an absent
    // library.
    if (options == nullptr) return parsed;
    parsed.readable = true;
    const bool uri = IsUri(text);
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        // PQconninfoParse fills in no defaults, so a null value is a field the text did not give.
        if (option->val == nullptr) continue;
        const std::string keyword = option->keyword;
        const std::string value = option->val;
        const bool hidden = option->dispchar != nullptr && option->dispchar[0] == '*';
        if (hidden && !value.empty()) parsed.secret = true;
        if (keyword == "port" && !IsPortList(value)) parsed.splitHost = true;
        if (uri && keyword == "dbname" && value.find('@') != std::string::npos) {
            parsed.splitHost = true;
        }
        if (!parsed.fields.empty()) parsed.fields += ' ';
        parsed.fields += keyword + "=" + (hidden ? std::string("***") : QuotedValue(value));
    }
    pq->PQconninfoFree(options);
    return parsed;
}

}  // namespace

std::string RedactConnection(const std::string& connection) {
    const ParsedConnection parsed = Parse(connection);
    if (!parsed.loaded) return std::string(kNotShown) + kPqLibraryName + " cannot be loaded)";
    if (!parsed.readable) return std::string(kNotShown) + "libpq cannot read it)";
    // Must come before the fields are used: after a split, part of a password can sit in the port
    // or database name, which libpq does not mark as hidden.
    if (parsed.splitHost) return std::string(kNotShown) + "its host part is not what it seems)";
    return parsed.secret ? parsed.fields : connection;
}

std::string ConnectionTextProblem(const std::string& connection) {
    const ParsedConnection parsed = Parse(connection);
    if (!parsed.loaded) return kPqMissingText;
    if (!parsed.readable) return "libpq cannot read the server's connection text";
    // Tested before splitHost, so a text with both gets the password message. An empty result
    // means no problem was found.
    if (parsed.secret) {
        return "a password in --journal or VARNEL_JOURNAL is shown to every user of this "
               "machine: put it in ~/.pgpass (or the file PGPASSFILE names), in a service file "
               "(service=NAME; PGSERVICEFILE), or in a file named by passfile=PATH";
    }
    if (parsed.splitHost) {
        return "the server's connection text has a port that is not a number or a database "
               "name with '@': a '/', '?' or '@' in a user name must be percent-encoded, and a "
               "password belongs in ~/.pgpass";
    }
    return std::string();
}
