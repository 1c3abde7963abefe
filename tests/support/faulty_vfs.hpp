#pragma once
// An SQLite file layer for tests that fails on purpose: it passes every call to the machine's
// own layer, counts reads and writes, and makes the Nth write (or read) fail as a full disk
// (or a failing one) would. Registered as the default layer while a FaultyVfs lives, so that
// code which opens databases the usual way goes through it.

#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace test_support {

class FaultyVfs {
 public:
  struct Plan {
    int fail_write_at = 0;  // 1-based; 0: never
    int write_error = SQLITE_FULL;
    int fail_read_at = 0;
    int read_error = SQLITE_IOERR_READ;
  };

  explicit FaultyVfs(Plan plan) : plan_(plan) {
    root_ = sqlite3_vfs_find(nullptr);
    vfs_ = *root_;
    vfs_.zName = "qv-faulty";
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + root_->szOsFile;
    vfs_.pAppData = this;
    vfs_.pNext = nullptr;
    vfs_.xOpen = &FaultyVfs::open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FaultyVfs() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(root_, 1);
  }
  FaultyVfs(const FaultyVfs&) = delete;
  FaultyVfs& operator=(const FaultyVfs&) = delete;

  int writes() const { return writes_.load(); }
  int reads() const { return reads_.load(); }
  // Calls made after the failure: a writer that stops at its first failure makes none.
  int writes_after_failure() const { return after_.load(); }

 private:
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
    FaultyVfs* owner;
  };
  static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
  static FaultyVfs* owner(sqlite3_file* f) { return reinterpret_cast<File*>(f)->owner; }

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
    auto* self = static_cast<FaultyVfs*>(vfs->pAppData);
    File* f = reinterpret_cast<File*>(file);
    f->real = reinterpret_cast<sqlite3_file*>(f + 1);
    f->owner = self;
    const int rc = self->root_->xOpen(self->root_, name, f->real, flags, out_flags);
    f->base.pMethods = f->real->pMethods ? &kMethods : nullptr;
    return rc;
  }
  static int close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
  static int read(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
    FaultyVfs* o = owner(f);
    if (++o->reads_ == o->plan_.fail_read_at) return o->plan_.read_error;
    return real(f)->pMethods->xRead(real(f), buf, n, at);
  }
  static int write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
    FaultyVfs* o = owner(f);
    const int count = ++o->writes_;
    if (o->plan_.fail_write_at != 0 && count > o->plan_.fail_write_at) ++o->after_;
    if (count == o->plan_.fail_write_at) return o->plan_.write_error;
    return real(f)->pMethods->xWrite(real(f), buf, n, at);
  }
  static int truncate(sqlite3_file* f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
  static int sync(sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
  static int file_size(sqlite3_file* f, sqlite3_int64* size) { return real(f)->pMethods->xFileSize(real(f), size); }
  static int lock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
  static int unlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
  static int reserved(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
  static int control(sqlite3_file* f, int op, void* arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
  static int sector(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
  static int traits(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }

  // Version 1: no shared memory and no memory mapping, so every page goes through read and write.
  static constexpr sqlite3_io_methods kMethods = {
      1, &close, &read, &write, &truncate, &sync, &file_size, &lock, &unlock, &reserved, &control,
      &sector, &traits, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

  Plan plan_;
  sqlite3_vfs* root_ = nullptr;
  sqlite3_vfs vfs_{};
  std::atomic<int> writes_{0}, reads_{0}, after_{0};
};

}  // namespace test_support
