#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sandbox {

// One SQLite connection. Every statement with outside values goes through Statement with bound
// parameters; Exec is only for fixed text (schema, pragmas, transaction control).
class SqliteDb {
 public:
  class Statement {
   public:
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
    ~Statement();

    bool Valid() const { return stmt_ != nullptr; }
    // Parameters are numbered from 1, as SQLite numbers them.
    Statement& Bind(int index, int64_t value);
    Statement& Bind(int index, std::string_view value);
    Statement& BindNull(int index);
    // true while a row is ready; false when done or failed (Failed() tells which).
    bool Step();
    bool Failed() const { return failed_; }
    // Runs a statement that returns no rows; true when it completed.
    bool Run();

    int64_t Int(int column) const;
    std::string Text(int column) const;
    bool IsNull(int column) const;

   private:
    friend class SqliteDb;
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    sqlite3_stmt* stmt_ = nullptr;
    bool failed_ = false;
  };

  // Opens (creating when missing) the database at `path`, in WAL mode. nullptr with `error` set
  // on failure.
  static std::unique_ptr<SqliteDb> Open(const std::string& path, std::string& error);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  bool Exec(const char* sql);
  Statement Prepare(const char* sql);
  int64_t Changes() const { return sqlite3_changes64(db_); }
  int64_t LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
  std::string LastError() const { return sqlite3_errmsg(db_); }

 private:
  explicit SqliteDb(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// BEGIN IMMEDIATE on construction; rolled back unless Commit() succeeds. Immediate, so a
// read-then-write (a balance check, a pending-request decision) cannot interleave with another
// writer, this process or an operator command in another.
class SqliteTransaction {
 public:
  explicit SqliteTransaction(SqliteDb& db) : db_(db), open_(db.Exec("BEGIN IMMEDIATE")) {}
  ~SqliteTransaction() {
    if (open_)
      db_.Exec("ROLLBACK");
  }
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;
  bool Began() const { return open_; }
  bool Commit() {
    if (!open_)
      return false;
    open_ = false;
    if (db_.Exec("COMMIT"))
      return true;
    db_.Exec("ROLLBACK");
    return false;
  }

 private:
  SqliteDb& db_;
  bool open_;
};

}  // namespace sandbox
