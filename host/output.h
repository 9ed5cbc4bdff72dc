// What xlhost writes, checked: standard output and standard error, whose first failed write
// ends the run with the system's reason, and the --out file, written whole beside its name and
// put in its place only when complete, so that the file it replaces stays as it was until
// then, whatever stops the run.
#ifndef TELMAROK_HOST_OUTPUT_H
#define TELMAROK_HOST_OUTPUT_H

#include <cstdio>
#include <string>
#include <string_view>

namespace xlhost {

// The system's text for an errno value (strerror), e.g. "No space left on device".
std::string reason_of(int error_number);

// A text as a message quotes it: whole up to 200 bytes, else its first 160 or so (never cut
// inside a UTF-8 sequence) and "... (N bytes)"; control characters shown as \xHH, so that a
// message keeps to its one line.
std::string shortened(std::string_view text);

// Whether standard output and standard error have taken everything written to them so far.
// The first failure found is kept, as "cannot write to standard output: <the system's
// reason>"; call it right after a write, while errno still tells why. `flush` first flushes
// both streams.
bool streams_ok(bool flush = false);
const std::string& stream_failure();

// Before anything is written: false, with the failure kept, when standard output or standard
// error is not open at all (a closed descriptor would otherwise be taken by the next file
// opened, and the output would land in it).
bool streams_open();

// A file written in full under a temporary name in its folder and renamed over the target by
// commit(). Until then the target is untouched; a failed write, a failed commit or the end of
// the object without a commit removes the temporary file, and so does SIGINT, SIGTERM, SIGHUP
// or SIGXFSZ arriving meanwhile (the signal then ends the process as it would have).
class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // Each gives false with the reason in `error` (the path and the system's reason).
  bool open(const std::string& path, std::string& error);
  bool write(std::string_view data, std::string& error);
  bool commit(std::string& error);

 private:
  void discard();
  std::string path_, temporary_;
  std::FILE* file_ = nullptr;
};

}  // namespace xlhost

#endif
