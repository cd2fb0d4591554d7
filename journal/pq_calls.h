// libpq, loaded when a journal server is first asked for: a program that
// never uses one (the window, a command on a station with a local journal)
// does not pay for loading it and the two dozen libraries it needs at every
// start. The library stays loaded while the object lives.
//
// Errors: Loaded() is false when the library or one of its calls is
// missing. Threads: the loaded calls are libpq's own and as thread-safe.
#pragma once

#include <libpq-fe.h>

#include "os/shared_library.h"

class CPqCalls {
  public:
    CPqCalls() : library("libpq.so.5") {
        if (!library.Loaded()) return;
        library.Load(PQclear, "PQclear");
        library.Load(PQcmdTuples, "PQcmdTuples");
        library.Load(PQconnectdbParams, "PQconnectdbParams");
        library.Load(PQerrorMessage, "PQerrorMessage");
        library.Load(PQexec, "PQexec");
        library.Load(PQexecParams, "PQexecParams");
        library.Load(PQfinish, "PQfinish");
        library.Load(PQgetisnull, "PQgetisnull");
        library.Load(PQgetvalue, "PQgetvalue");
        library.Load(PQntuples, "PQntuples");
        library.Load(PQresultStatus, "PQresultStatus");
        library.Load(PQstatus, "PQstatus");
    }

    bool Loaded() const { return library.Loaded(); }

    // Named as in libpq, so that the calls read as libpq's own.
    decltype(&::PQclear) PQclear = nullptr;
    decltype(&::PQcmdTuples) PQcmdTuples = nullptr;
    decltype(&::PQconnectdbParams) PQconnectdbParams = nullptr;
    decltype(&::PQerrorMessage) PQerrorMessage = nullptr;
    decltype(&::PQexec) PQexec = nullptr;
    decltype(&::PQexecParams) PQexecParams = nullptr;
    decltype(&::PQfinish) PQfinish = nullptr;
    decltype(&::PQgetisnull) PQgetisnull = nullptr;
    decltype(&::PQgetvalue) PQgetvalue = nullptr;
    decltype(&::PQntuples) PQntuples = nullptr;
    decltype(&::PQresultStatus) PQresultStatus = nullptr;
    decltype(&::PQstatus) PQstatus = nullptr;

  private:
    CSharedLibrary library;
};
