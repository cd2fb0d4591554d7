// libpq, loaded on first use rather than linked: it and the two dozen
// libraries it needs cost a command's start more than the command itself
// (2.5 times a read's start), and only a run that reports to a journal
// server uses it. Each call is named once, in the list below; the table is
// loaded once per process and kept until the process ends.
//
// Errors: LoadPq() is null when the library or one of its calls is
// missing. Threads: any; the calls are libpq's own and as thread-safe.
#pragma once

#include <libpq-fe.h>

// Every libpq call the journal makes.
#define VARNEL_PQ_CALLS(X)  \
    X(PQclear)              \
    X(PQcmdTuples)          \
    X(PQconninfoFree)       \
    X(PQconninfoParse)      \
    X(PQconnectdbParams)    \
    X(PQconsumeInput)       \
    X(PQerrorMessage)       \
    X(PQexec)               \
    X(PQexecParams)         \
    X(PQfinish)             \
    X(PQfreemem)            \
    X(PQgetResult)          \
    X(PQgetisnull)          \
    X(PQgetvalue)           \
    X(PQnfields)            \
    X(PQisBusy)             \
    X(PQntuples)            \
    X(PQresultStatus)       \
    X(PQsendQueryParams)    \
    X(PQsetNoticeProcessor) \
    X(PQsocket)             \
    X(PQstatus)

inline constexpr char kPqLibraryName[] = "libpq.so.5";
// Said when it cannot be loaded, with the Debian package that holds it:
// varnel-cli only suggests it, so a line that asks for a server may have
// to install it.
inline constexpr char kPqMissingText[] =
    "libpq.so.5 cannot be loaded; install the package libpq5 (sudo apt install libpq5)";

// Named as in libpq, so that the calls read as libpq's own.
struct PqCalls {
#define VARNEL_PQ_DECLARE(name) decltype(&::name) name = nullptr;
    VARNEL_PQ_CALLS(VARNEL_PQ_DECLARE)
#undef VARNEL_PQ_DECLARE
};

// The process's table, loaded by the first call (from any thread).
const PqCalls* LoadPq();
