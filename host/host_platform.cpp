#include "host/host_platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace xlhost {

namespace {

// The UTF-16 units of a UTF-8 text, each handed to `put`.
template <class Put>
void decode_utf8(std::string_view text, Put put) {
  const std::size_t n = text.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  std::size_t i = 0;
  while (i < n) {
    const unsigned c = byte(i);
    if (c < 0x80) {
      put(static_cast<char16_t>(c));
      ++i;
      continue;
    }
    // The well-formed sequences (Unicode, table 3-7): the lead byte fixes how many
    // continuation bytes follow and the range of the first of them, which excludes overlong
    // forms, surrogates and code points beyond U+10FFFF; the others are 80..BF.
    std::size_t extra = 0;
    unsigned low = 0x80, high = 0xBF;
    std::uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) extra = 1, cp = c & 0x1F;
    else if (c == 0xE0) extra = 2, low = 0xA0, cp = c & 0x0F;
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) extra = 2, cp = c & 0x0F;
    else if (c == 0xED) extra = 2, high = 0x9F, cp = c & 0x0F;
    else if (c == 0xF0) extra = 3, low = 0x90, cp = c & 0x07;
    else if (c >= 0xF1 && c <= 0xF3) extra = 3, cp = c & 0x07;
    else if (c == 0xF4) extra = 3, high = 0x8F, cp = c & 0x07;
    else {  // 80..C1, F5..FF: never in well-formed UTF-8
      put(u'\uFFFD');
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k <= extra && i + k < n; ++k) {
      const unsigned t = byte(i + k);
      if (t < low || t > high) break;
      cp = (cp << 6) | (t & 0x3F);
      low = 0x80, high = 0xBF;
    }
    if (k <= extra) {  // the maximal subpart ends before byte k: one U+FFFD for all of it
      put(u'\uFFFD');
      i += k;
      continue;
    }
    i += k;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(static_cast<char16_t>(0xD800 + (cp >> 10)));
      put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      put(static_cast<char16_t>(cp));
    }
  }
}

}  // namespace

std::u16string utf16_from_utf8(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  decode_utf8(text, [&](char16_t unit) { out.push_back(unit); });
  return out;
}

std::size_t utf16_units(std::string_view text) {
  std::size_t n = 0;
  decode_utf8(text, [&](char16_t) { ++n; });
  return n;
}

std::string utf8_from_utf16(const XLCHAR* text, std::size_t count, bool* clean) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t cp = static_cast<std::uint16_t>(text[i]);
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < count && static_cast<std::uint16_t>(text[i + 1]) >= 0xDC00 &&
        static_cast<std::uint16_t>(text[i + 1]) < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint16_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
      if (clean) *clean = false;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

namespace {

bool inside_flag_set = false;
const bool* inside_flag = nullptr;
void (*inside_handler)() = nullptr;

void run_inside_handler() {
  if (inside_flag && *inside_flag && inside_handler) inside_handler();
}

}  // namespace

void on_exit_inside(const bool* inside, void (*at_exit)()) {
  inside_flag = inside;
  inside_handler = at_exit;
  if (!inside_flag_set) std::atexit(run_inside_handler);
  inside_flag_set = true;
}

namespace {

std::uint32_t little_endian(const unsigned char* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

BinaryKind binary_kind(const std::string& path) {
  BinaryKind kind;
  std::FILE* f = open_file(path, "rb");
  if (!f) return kind;
  unsigned char head[4096] = {};
  std::size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (n >= 5 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F' && (head[4] == 1 || head[4] == 2)) {
    kind.format = BinaryKind::linux_elf;
    kind.bits = head[4] == 1 ? 32 : 64;
  } else if (n >= 0x40 && head[0] == 'M' && head[1] == 'Z') {
    std::uint32_t pe = little_endian(head + 0x3C, 4);
    if (pe + 6 <= n && head[pe] == 'P' && head[pe + 1] == 'E' && head[pe + 2] == 0 && head[pe + 3] == 0) {
      std::uint32_t machine = little_endian(head + pe + 4, 2);
      if (machine == 0x14C || machine == 0x8664 || machine == 0xAA64) {
        kind.format = BinaryKind::windows;
        kind.bits = machine == 0x14C ? 32 : 64;
      }
    }
  }
  return kind;
}

BinaryKind own_binary_kind() {
  BinaryKind kind;
#if defined(_WIN32)
  kind.format = BinaryKind::windows;
#else
  kind.format = BinaryKind::linux_elf;
#endif
  kind.bits = static_cast<int>(sizeof(void*) * 8);
  return kind;
}

bool read_file(const std::string& path, std::string& content, std::string& error, std::size_t limit) {
  const bool standard_input = path == "-";
  const std::string name = standard_input ? "standard input" : path;
  std::FILE* f = standard_input ? stdin : open_file(path, "rb");
  if (!f) {
    error = "cannot open " + name + ": " + std::strerror(errno);
    return false;
  }
  content.clear();
  bool ok = true;
  // A file whose size is known and too large is refused before a byte of it is read.
  if (!standard_input && std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    std::rewind(f);
    if (size > 0 && static_cast<unsigned long>(size) > limit) {
      error = name + " holds " + std::to_string(size) + " bytes, more than the " + std::to_string(limit) +
              " that xlhost reads";
      std::fclose(f);
      return false;
    }
  }
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
    if (n > limit - content.size()) {
      error = name + " holds more than the " + std::to_string(limit) + " bytes that xlhost reads";
      ok = false;
      break;
    }
    content.append(buffer, n);
  }
  if (ok && std::ferror(f)) {
    error = "cannot read " + name + ": " + std::strerror(errno);
    ok = false;
  }
  if (!standard_input) std::fclose(f);
  if (!ok) content.clear();
  return ok;
}

#if defined(_WIN32)

namespace {

std::wstring wide(const std::string& text) {
  std::u16string u = utf16_from_utf8(text);
  return std::wstring(u.begin(), u.end());
}

std::string narrow(const std::wstring& text) {
  return utf8_from_utf16(text.data(), text.size());
}

std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  std::string out = narrow(text);
  if (out.empty()) out = "system error";
  return out + " (error " + std::to_string(code) + ")";
}

// Quotes one argument so that the C runtime of the started program splits it back unchanged.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') out.append(2 * backslashes + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(2 * backslashes, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace

std::vector<std::string> utf8_arguments(int, char**) {
  std::vector<std::string> out;
  int count = 0;
  wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!list) return out;
  for (int i = 1; i < count; ++i) out.push_back(narrow(list[i]));
  LocalFree(list);
  return out;
}

void prepare_output() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // A failed load must come back as an error code, never as a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

std::string executable_folder() {
  std::wstring buffer(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
  buffer.resize(n);
  std::size_t slash = buffer.find_last_of(L"\\/");
  return narrow(slash == std::wstring::npos ? std::wstring() : buffer.substr(0, slash + 1));
}

char path_separator() { return '\\'; }

bool file_exists(const std::string& path) {
  DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool path_exists(const std::string& path) { return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool is_directory(const std::string& path) {
  DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool full_path(const std::string& path, std::string& full, std::string& error) {
  std::wstring name = wide(path);
  std::wstring buffer(32768, L'\0');
  DWORD n = GetFullPathNameW(name.c_str(), static_cast<DWORD>(buffer.size()), &buffer[0], nullptr);
  if (n == 0 || n >= buffer.size()) {
    error = "cannot make a full path of " + path + ": " + system_message(GetLastError());
    return false;
  }
  buffer.resize(n);
  full = narrow(buffer);
  return true;
}

std::FILE* open_file(const std::string& path, const char* mode) {
  return _wfopen(wide(path).c_str(), wide(mode).c_str());
}

bool replace_file(const std::string& from, const std::string& to, std::string& error) {
  if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
  error = "cannot put " + from + " in the place of " + to + ": " + system_message(GetLastError());
  return false;
}

unsigned long process_id() { return GetCurrentProcessId(); }

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

int run_program(const std::string& program, const std::vector<std::string>& arguments) {
  std::wstring command = quoted(wide(program));
  for (const std::string& a : arguments) command += L" " + quoted(wide(a));
  std::fflush(stdout);
  std::fflush(stderr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(wide(program).c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "xlhost: cannot start %s: %s\n", program.c_str(), system_message(GetLastError()).c_str());
    return 2;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 2;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

Library::~Library() { unload(); }

bool Library::load(const std::string& path, std::string& error) {
  std::wstring name = wide(path);
  std::wstring full(32768, L'\0');
  DWORD n = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
  if (n == 0 || n >= full.size()) {
    error = "cannot make a full path of " + path + ": " + system_message(GetLastError());
    return false;
  }
  full.resize(n);
  const UINT error_mode = GetErrorMode();
  HMODULE module = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (GetErrorMode() != error_mode) {
    char text[96];
    std::snprintf(text, sizeof text, "loading the add-in changed the process's error mode from 0x%X to 0x%X",
                  error_mode, GetErrorMode());
    changed_ = text;
  }
  if (!module) {
    error = "cannot load " + path + ": " + system_message(GetLastError());
    return false;
  }
  handle_ = module;
  std::wstring loaded(32768, L'\0');
  DWORD m = GetModuleFileNameW(module, &loaded[0], static_cast<DWORD>(loaded.size()));
  loaded.resize(m);
  path_ = narrow(loaded);
  path16_.assign(loaded.begin(), loaded.end());
  return true;
}

void* Library::symbol(const char* name) const {
  return handle_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)) : nullptr;
}

void Library::unload() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

std::string ansi_from_utf8(const std::string& text) {
  std::wstring w = wide(text);
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::string ansi_from_utf16(const std::u16string& u) {
  std::wstring w(u.begin(), u.end());
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, w.data(), static_cast<int>(w.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::string utf8_from_ansi(const std::string& text) {
  if (text.empty()) return std::string();
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &w[0], n);
  return narrow(w);
}

#else  // POSIX

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void prepare_output() {}

std::string executable_folder() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  std::string path(buffer, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

char path_separator() { return '/'; }

bool file_exists(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

bool path_exists(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0;
}

bool is_directory(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

bool full_path(const std::string& path, std::string& full, std::string& error) {
  char buffer[PATH_MAX];
  if (!realpath(path.c_str(), buffer)) {
    error = "cannot find " + path;
    return false;
  }
  full = buffer;
  return true;
}

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool replace_file(const std::string& from, const std::string& to, std::string& error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  error = "cannot put " + from + " in the place of " + to + ": " + std::strerror(errno);
  return false;
}

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

bool stderr_is_terminal() { return isatty(2) != 0; }

int run_program(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  execv(program.c_str(), argv.data());
  std::fprintf(stderr, "xlhost: cannot start %s\n", program.c_str());
  return 2;
}

Library::~Library() { unload(); }

bool Library::load(const std::string& path, std::string& error) {
  char full[PATH_MAX];
  if (!realpath(path.c_str(), full)) {
    error = "cannot find " + path;
    return false;
  }
  handle_ = dlopen(full, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    error = "cannot load " + path + ": " + (why ? why : "not a shared library");
    return false;
  }
  path_ = full;
  path16_ = utf16_from_utf8(path_);
  return true;
}

void* Library::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

void Library::unload() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

std::string ansi_from_utf8(const std::string& text) { return text; }
std::string ansi_from_utf16(const std::u16string& text) {
  return utf8_from_utf16(reinterpret_cast<const XLCHAR*>(text.data()), text.size());
}
std::string utf8_from_ansi(const std::string& text) { return text; }

#endif

}  // namespace xlhost
