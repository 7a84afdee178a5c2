/*
 * Only the process check asks the system; the others return constants.
 */
#include "platform/replace-system.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

bool mayRemoveFromItsDirectory(const std::string&) { return true; }

int takeOverModeAndOwner(int, const struct stat&) { return 0; }

bool processIsGone(long pid) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  // Other errors, such as access denied, count as running.
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  // An exited process can still open while handles remain.
  const bool gone = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return gone;
}
