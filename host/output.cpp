#include "host/output.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#if !defined(_WIN32)
#include <fcntl.h>
#endif

#include "host/host_platform.h"

namespace xlhost {

std::string reason_of(int error_number) {
  const char* text = std::strerror(error_number);
  return text != nullptr && *text != 0 ? text : "error " + std::to_string(error_number);
}

std::string shortened(std::string_view text) {
  constexpr std::size_t whole = 200, shown = 160;
  std::size_t end = text.size();
  if (end > whole) {
    end = shown;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // a sequence's start
  }
  std::string out;
  for (std::size_t i = 0; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      static const char hex[] = "0123456789ABCDEF";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (end < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

namespace {

std::string& failure() {
  static std::string text;
  return text;
}

bool check(std::FILE* stream, const char* name, int error_number) {
  if (!std::ferror(stream)) return true;
  if (failure().empty())
    failure() = std::string("cannot write to ") + name + ": " + reason_of(error_number != 0 ? error_number : EIO);
  return false;
}

}  // namespace

bool streams_ok(bool flush) {
  const int before = errno;
  int error_number = before;
  if (flush) {
    if (std::fflush(stdout) != 0) error_number = errno;
  }
  bool ok = check(stdout, "standard output", error_number);
  error_number = before;
  if (flush) {
    if (std::fflush(stderr) != 0) error_number = errno;
  }
  ok = check(stderr, "standard error", error_number) && ok;
  return ok && failure().empty();
}

const std::string& stream_failure() { return failure(); }

bool streams_open() {
#if !defined(_WIN32)
  for (int fd : {1, 2}) {
    if (fcntl(fd, F_GETFD) == -1 && failure().empty())
      failure() = std::string("cannot write to ") + (fd == 1 ? "standard output" : "standard error") + ": " + reason_of(errno);
  }
#endif
  return failure().empty();
}

// The temporary file that a signal must remove: a fixed buffer, for the handler reads it.
namespace {

char pending_temporary[4096];
volatile std::sig_atomic_t pending = 0;
const int removal_signals[] = {
    SIGINT, SIGTERM,
#if !defined(_WIN32)
    SIGHUP, SIGXFSZ,
#endif
};

extern "C" void remove_pending_and_die(int signal_number) {
  if (pending) std::remove(pending_temporary);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void watch(const std::string& temporary) {
  if (temporary.size() >= sizeof pending_temporary) return;  // too long a name to keep: left to the run's end
  std::memcpy(pending_temporary, temporary.c_str(), temporary.size() + 1);
  pending = 1;
  for (int s : removal_signals) {
    // A signal the caller ignores stays ignored (SIGXFSZ ignored makes a write past the file
    // size limit fail, which the write reports).
    if (std::signal(s, remove_pending_and_die) == SIG_IGN) std::signal(s, SIG_IGN);
  }
}

void unwatch() {
  pending = 0;
  for (int s : removal_signals) {
    if (std::signal(s, SIG_DFL) == SIG_IGN) std::signal(s, SIG_IGN);
  }
}

}  // namespace

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) {
    unwatch();
    std::remove(temporary_.c_str());
  }
  temporary_.clear();
}

bool AtomicFile::open(const std::string& path, std::string& error) {
  discard();
  path_ = path;
  // Beside the target, so that the rename stays within one file system; the process id and a
  // count keep two runs, and two files of one run, apart.
  static unsigned count = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = path + ".xlhost-" + std::to_string(process_id()) + "-" + std::to_string(++count) + ".tmp";
    // Created only if it does not exist: "x" is C11 and the C runtime of Windows knows it not,
    // so there the name is tried for reading first.
#if defined(_WIN32)
    if (std::FILE* existing = open_file(name, "rb")) {
      std::fclose(existing);
      continue;
    }
    file_ = open_file(name, "wb");
#else
    file_ = open_file(name, "wbx");
    if (file_ == nullptr && errno == EEXIST) continue;
#endif
    if (file_ == nullptr) {
      error = "cannot create " + name + " to write " + path + ": " + reason_of(errno);
      return false;
    }
    temporary_ = name;
    watch(temporary_);
    return true;
  }
  error = "cannot find a free temporary name beside " + path;
  return false;
}

bool AtomicFile::write(std::string_view data, std::string& error) {
  if (file_ == nullptr) return false;
  if (std::fwrite(data.data(), 1, data.size(), file_) == data.size()) return true;
  error = "cannot write " + path_ + ": " + reason_of(errno);
  discard();
  return false;
}

bool AtomicFile::commit(std::string& error) {
  if (file_ == nullptr) return false;
  const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
  const int flush_error = errno;
  const bool closed = std::fclose(file_) == 0;
  const int close_error = errno;
  file_ = nullptr;
  if (!flushed || !closed) {
    error = "cannot write " + path_ + ": " + reason_of(!flushed ? flush_error : close_error);
    discard();
    return false;
  }
  if (!replace_file(temporary_, path_, error)) {
    discard();
    return false;
  }
  unwatch();
  temporary_.clear();
  return true;
}

}  // namespace xlhost
