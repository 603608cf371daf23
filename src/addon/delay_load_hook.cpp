// Windows only: the add-on imports Node-API from "node.exe", delay-loaded (the import library is
// made by CMakeLists.txt). Before the first call resolves, this hook answers the load of that
// module with the executable of the current process, so that a host whose executable has another
// name (an Electron application, a renamed node.exe) serves the calls itself, and no second copy
// of Node.js is ever loaded from the search path.

#if defined(_WIN32)

#include <windows.h>
// After windows.h, which defines the types it uses.
#include <delayimp.h>

namespace {

FARPROC WINAPI load_host(unsigned event, PDelayLoadInfo info) {
  if (event != dliNotePreLoadLibrary || lstrcmpiA(info->szDll, "node.exe") != 0) return nullptr;
  return reinterpret_cast<FARPROC>(GetModuleHandleW(nullptr));
}

}  // namespace

// The delay-load helper's hook for every notification (delayimp.h declares it extern "C"); ours
// answers only the one above.
PfnDliHook __pfnDliNotifyHook2 = load_host;

#endif
