// Pointing one import of a loaded module at another function, in that module's image only: the
// tests that drive the real add-in use it to skip its pauses and to make its allocations fail.
// Beside it, what those tests count to see that loading and freeing the add-in leaks nothing.
#ifndef TELMAROK_TESTS_WINDOWS_IMPORTS_H
#define TELMAROK_TESTS_WINDOWS_IMPORTS_H

#include <windows.h>

#include <cstring>

namespace telmarok_test {

// Points the module's import of `name` from the library `library` (matched without regard to
// case) at `replacement`. False if the module imports no such function.
inline bool patch_import(HMODULE module, const char* library, const char* name, const void* replacement) {
  auto* base = reinterpret_cast<unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0; ++d) {
    if (_stricmp(reinterpret_cast<const char*>(base + d->Name), library) != 0) continue;
    auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), name) != 0) continue;
      DWORD protection;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection)) return false;
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      return true;
    }
  }
  return false;
}

// The index the next TlsAlloc would hand out: it grows when indexes leak.
inline DWORD next_tls_index() {
  const DWORD index = TlsAlloc();
  TlsFree(index);
  return index;
}

// Bytes in use in every heap of the process (the C runtime's included).
inline unsigned long long heap_bytes() {
  HANDLE heaps[256];
  const DWORD n = GetProcessHeaps(256, heaps);
  unsigned long long total = 0;
  for (DWORD h = 0; h < n && h < 256; ++h) {
    if (!HeapLock(heaps[h])) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[h], &entry))
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) total += entry.cbData;
    HeapUnlock(heaps[h]);
  }
  return total;
}

}  // namespace telmarok_test

#endif
