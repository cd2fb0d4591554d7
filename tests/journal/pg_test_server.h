// The PostgreSQL server the journal's tests share (started by CTest through
// scripts/pg-test-server.sh: its Unix socket, and TCP on the loopback with
// a password from a libpq password file), and a schema of its own for each
// test, so that what one test lists is only what it saved.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "journal/journal_run.h"
#include "journal/pq_calls.h"

// The first line of the server directory's file `name`; empty without it.
inline std::string TestServerFile(const char* name) {
    std::string path = VARNEL_TEST_PG_DIR;
    path += '/';
    path += name;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The server's connection URI; empty when no server was started.
inline std::string TestServerUri() {
    return TestServerFile("uri");
}

// The server over TCP as a role that logs in with a password, which libpq
// reads from the server's password file (passfile=): the text holds none.
inline std::string TestServerTcpUri() {
    std::string uri = TestServerFile("tcp_uri");
    if (uri.empty()) return uri;
    uri += "?passfile=";
    uri += VARNEL_TEST_PG_DIR;
    uri += "/pgpass";
    return uri;
}

// The password of the TCP role, for tests that look for it where it must
// not be.
inline std::string TestServerPassword() {
    return TestServerFile("password");
}

// Runs the test server script with `action` (start, stop).
inline bool TestServer(const std::string& action) {
    std::string command = std::string(VARNEL_PG_TEST_SERVER) + " " + action + " " +
                          VARNEL_TEST_PG_DIR + " >/dev/null";
    return std::system(command.c_str()) == 0;
}

// Makes a new empty schema on the server and gives the URI whose tables
// live in it; empty when the server cannot be reached.
inline std::string FreshSchemaUri(const std::string& uri) {
    const PqCalls* pq = LoadPq();
    if (pq == nullptr || uri.empty()) return std::string();
    std::string schema = "t_" + NewRecordUuid();
    for (char& c : schema) {
        if (c == '-') c = '_';
    }
    const char* keys[] = {"dbname", nullptr};
    const char* values[] = {uri.c_str(), nullptr};
    PGconn* conn = pq->PQconnectdbParams(keys, values, 1);
    bool made = false;
    if (conn != nullptr && pq->PQstatus(conn) == CONNECTION_OK) {
        PGresult* result = pq->PQexec(conn, ("CREATE SCHEMA " + schema).c_str());
        made = result != nullptr && pq->PQresultStatus(result) == PGRES_COMMAND_OK;
        pq->PQclear(result);
    }
    if (conn != nullptr) pq->PQfinish(conn);
    if (!made) return std::string();
    return uri + (uri.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" +
           schema;
}

// Runs `statements` on the server at `uri`, in order; "" or the first
// failure's message.
inline std::string RunOnServer(const std::string& uri, const std::vector<std::string>& statements) {
    const PqCalls* pq = LoadPq();
    if (pq == nullptr) return "libpq cannot be loaded";
    const char* keys[] = {"dbname", nullptr};
    const char* values[] = {uri.c_str(), nullptr};
    PGconn* conn = pq->PQconnectdbParams(keys, values, 1);
    std::string error;
    if (conn == nullptr || pq->PQstatus(conn) != CONNECTION_OK) {
        error = conn != nullptr ? pq->PQerrorMessage(conn) : "out of memory";
    }
    for (size_t i = 0; error.empty() && i < statements.size(); ++i) {
        PGresult* result = pq->PQexec(conn, statements[i].c_str());
        ExecStatusType status = result != nullptr ? pq->PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            error = statements[i] + ": " + pq->PQerrorMessage(conn);
        }
        pq->PQclear(result);
    }
    if (conn != nullptr) pq->PQfinish(conn);
    return error;
}
