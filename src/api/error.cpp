#include "api/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

char g_err[kErrorTextSize];

namespace {

// Every write and read of g_err holds this lock, so a reader finds one
// message whole, never two interleaved or one half replaced. The host reads
// a copy (err_snapshot), never g_err itself. The last byte of g_err is never
// written with anything but NUL. Like the global lock it is never destroyed,
// so a worker still running while the process exits can report.
std::mutex &err_lock() {
  static std::mutex *const lock = new std::mutex;
  return *lock;
}

thread_local char t_err_copy[kErrorTextSize];

}  // namespace

void set_err(const char *format, ...) {
  char text[kErrorTextSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> hold(err_lock());
  std::size_t len = std::strlen(text);
  std::memcpy(g_err, text, len + 1);
}

void clear_err() {
  std::lock_guard<std::mutex> hold(err_lock());
  g_err[0] = '\0';
}

void copy_err(char *dst, std::size_t size) {
  if (size == 0) return;
  std::lock_guard<std::mutex> hold(err_lock());
  std::size_t len = strnlen(g_err, kErrorTextSize - 1);
  if (len >= size) len = size - 1;
  std::memcpy(dst, g_err, len);
  dst[len] = '\0';
}

const char *err_snapshot() {
  copy_err(t_err_copy, sizeof t_err_copy);
  return t_err_copy;
}
