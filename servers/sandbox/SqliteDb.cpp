/*
 * Wraps one SQLite connection and its prepared statements. Open configures the connection before
 * handing it out, Prepare compiles SQL, and the caller then binds values, steps and reads columns
 * while a row is ready. Bind errors are not returned: they stick in failed_ and surface at the
 * next Step or Run.
 */
#include "servers/sandbox/SqliteDb.h"

namespace sandbox {

SqliteDb::Statement::~Statement() {
  if (stmt_)
    sqlite3_finalize(stmt_);
}

SqliteDb::Statement& SqliteDb::Statement::Bind(int index, int64_t value) {
  if (stmt_ && sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
    failed_ = true;
  return *this;
}

SqliteDb::Statement& SqliteDb::Statement::Bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive this call.
  if (stmt_ && sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8) != SQLITE_OK)
    failed_ = true;
  return *this;
}

SqliteDb::Statement& SqliteDb::Statement::BindNull(int index) {
  if (stmt_ && sqlite3_bind_null(stmt_, index) != SQLITE_OK)
    failed_ = true;
  return *this;
}

bool SqliteDb::Statement::Step() {
  // A null handle or an earlier bind error stops here; otherwise SQLite would run the statement
  // with the unbound parameter as NULL.
  if (!stmt_ || failed_) {
    failed_ = true;
    return false;
  }
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW)
    return true;
  if (rc != SQLITE_DONE)
    failed_ = true;
  return false;
}

bool SqliteDb::Statement::Run() {
  while (Step()) {
  }
  return !failed_;
}

// Columns count from 0, unlike parameters; SQL NULL reads as 0.
int64_t SqliteDb::Statement::Int(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::string SqliteDb::Statement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!text)
    return {};
  // The byte count is asked for after the text, since that call may convert the value; using it
  // keeps embedded NULs.
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool SqliteDb::Statement::IsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::unique_ptr<SqliteDb> SqliteDb::Open(const std::string& path, std::string& error) {
  sqlite3* raw = nullptr;
  // NOMUTEX leaves out SQLite's per-connection lock, so callers must not use one connection from
  // two threads at once.
  const int rc =
      sqlite3_open_v2(path.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still leave a handle; its message is copied before the close.
    error = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    sqlite3_close(raw);
    return nullptr;
  }
  std::unique_ptr<SqliteDb> db(new SqliteDb(raw));
  // An operator command in another process may hold the write lock for a moment.
  sqlite3_busy_timeout(raw, 5000);
  // WAL keeps the file consistent through a crash at any point; NORMAL syncs at checkpoints,
  // so a power cut can lose the last commits but never leaves a half-written one.
  if (!db->Exec("PRAGMA journal_mode=WAL") || !db->Exec("PRAGMA synchronous=NORMAL") ||
      !db->Exec("PRAGMA foreign_keys=ON")) {
    error = db->LastError();
    return nullptr;
  }
  auto check = db->Prepare("PRAGMA journal_mode");
  if (!check.Step() || check.Text(0) != "wal") {
    error = "the database cannot use write-ahead logging";
    return nullptr;
  }
  return db;
}

SqliteDb::~SqliteDb() {
  // close_v2 puts off the real close until outstanding statements are finalized.
  sqlite3_close_v2(db_);
}

bool SqliteDb::Exec(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

SqliteDb::Statement SqliteDb::Prepare(const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    Statement failed(nullptr);
    failed.failed_ = true;
    return failed;
  }
  return Statement(stmt);
}

}  // namespace sandbox
