// The PostgreSQL server the journal's tests share (started by CTest through
// scripts/pg-test-server.sh, Unix socket only), and a schema of its own
// for each test, so that what one test lists is only what it saved.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "journal/journal_run.h"
#include "journal/pq_calls.h"

// The server's connection URI; empty when no server was started.
inline std::string TestServerUri() {
    std::ifstream in(std::string(VARNEL_TEST_PG_DIR) + "/uri");
    std::string uri;
    std::getline(in, uri);
    return uri;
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
