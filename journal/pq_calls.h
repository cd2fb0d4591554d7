// libpq, loaded when a journal server is first asked for: a program that
// never uses one (the window, a command on a station with a local journal)
// does not pay for loading it and the two dozen libraries it needs at every
// start. The library stays loaded while the object lives.
//
// Errors: Loaded() is false when the library or one of its calls is
// missing. Threads: the loaded calls are libpq's own and as thread-safe.
#pragma once

#include <dlfcn.h>
#include <libpq-fe.h>

class CPqCalls {
  public:
    CPqCalls() : library(dlopen("libpq.so.5", RTLD_LAZY | RTLD_LOCAL)) {
        if (library == nullptr) return;
        Load(PQclear, "PQclear");
        Load(PQcmdTuples, "PQcmdTuples");
        Load(PQconnectdbParams, "PQconnectdbParams");
        Load(PQerrorMessage, "PQerrorMessage");
        Load(PQexec, "PQexec");
        Load(PQexecParams, "PQexecParams");
        Load(PQfinish, "PQfinish");
        Load(PQgetisnull, "PQgetisnull");
        Load(PQgetvalue, "PQgetvalue");
        Load(PQntuples, "PQntuples");
        Load(PQresultStatus, "PQresultStatus");
        Load(PQstatus, "PQstatus");
    }
    ~CPqCalls() {
        if (library != nullptr) dlclose(library);
    }
    CPqCalls(const CPqCalls&) = delete;
    CPqCalls& operator=(const CPqCalls&) = delete;

    bool Loaded() const { return library != nullptr && complete; }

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
    template <typename Function>
    void Load(Function& function, const char* name) {
        function = reinterpret_cast<Function>(dlsym(library, name));
        if (function == nullptr) complete = false;
    }

    void* library;
    bool complete = true;
};
