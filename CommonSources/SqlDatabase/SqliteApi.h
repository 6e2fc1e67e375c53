#pragma once
// Selects the SQLite C interface the wrapper is compiled against: the page
// encrypting build (daemon, application) or plain SQLite (sync engine).
// Only the wrapper's own sources include this header.
#if defined(KAVORA_SQL_WITH_CODEC)
#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>
#else
#include <sqlite3.h>
#endif
