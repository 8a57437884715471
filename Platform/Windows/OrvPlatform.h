// The names of the Windows platform that the rule module and its common
// library use, from the platform's own headers, and the little that joins the
// module's own types to them.
#ifndef ORV_PLATFORM_H
#define ORV_PLATFORM_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// A library's exports are those of its module-definition file.
#define ORV_EXPORT
#define ORV_HIDDEN

// The module's 16-bit text is the platform's wide text under another name.
static_assert(sizeof(WCHAR) == sizeof(unsigned short), "wide characters are 16 bits");
inline const WCHAR* AsWideChars(const unsigned short* text) {
  return reinterpret_cast<const WCHAR*>(text);
}

// The loader calls the library's entry routine itself, after the runtime's
// start-up has constructed the static objects and before it destroys them.
template <BOOL(WINAPI* Entry)(HINSTANCE, DWORD, LPVOID)>
struct EntryNotifications {};

#endif  // ORV_PLATFORM_H
