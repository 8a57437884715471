// The few names of the Windows platform that the rule module and its common
// library use, defined here for Linux, which does not have them; the Windows
// folder beside this one has the same names from the platform's own headers.
#ifndef ORV_PLATFORM_H
#define ORV_PLATFORM_H

#include <stdint.h>

// Symbols that a shared library exports or keeps to itself.
#define ORV_EXPORT __attribute__((visibility("default")))
#define ORV_HIDDEN __attribute__((visibility("hidden")))

// The calling convention of the platform's functions; the only one here.
#define WINAPI

typedef int BOOL;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef void* LPVOID;
typedef unsigned short WCHAR;
typedef struct HINSTANCE__* HINSTANCE;
typedef struct HKEY__* HKEY;

#define TRUE 1
#define FALSE 0

// Notifications of a library's entry routine.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// Predefined registry roots.
#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)
#define HKEY_USERS ((HKEY)(uintptr_t)0x80000003u)

#define LOCALE_SYSTEM_DEFAULT 0x0800u

// Code pages. The ANSI code page of these platforms is UTF-8.
#define CP_ACP 0u
#define CP_UTF8 65001u

// Conversion flags: fail on a character that the code page cannot hold
// (UTF-8 only), and hold no character by a best fit (other code pages only).
#define WC_ERR_INVALID_CHARS 0x00000080u
#define WC_NO_BEST_FIT_CHARS 0x00000400u

// Converts 16-bit text to narrow text in `codePage` (CP_UTF8 or CP_ACP).
// `cchWideChar` of -1 converts up to and including the first zero character.
// With `cbMultiByte` 0, answers the number of bytes the conversion needs and
// writes nothing; otherwise answers the number of bytes written, or 0 when the
// code page is not supported, the flags are not those of UTF-8 or the buffer
// is too small. A character that the code page cannot represent (an
// unpaired surrogate) becomes the code page's default character, U+FFFD, or,
// with WC_ERR_INVALID_CHARS in `dwFlags`, fails the conversion. `dwFlags`
// must be 0 or WC_ERR_INVALID_CHARS, and `lpDefaultChar` and
// `lpUsedDefaultChar` null, as the UTF-8 code page requires.
int WideCharToMultiByte(UINT codePage, DWORD dwFlags, const WCHAR* lpWideCharStr, int cchWideChar,
                        char* lpMultiByteStr, int cbMultiByte, const char* lpDefaultChar,
                        BOOL* lpUsedDefaultChar);

// The module's 16-bit text is the platform's wide text.
inline const WCHAR* AsWideChars(const unsigned short* text) {
  return text;
}

// No loader calls a shared library's entry routine here: a static object of
// this type, defined after the library's other static objects of its file,
// calls `Entry` with the process notifications once they are constructed and
// before they are destroyed, as the Windows loader would.
template <BOOL (*Entry)(HINSTANCE, DWORD, LPVOID)>
struct EntryNotifications {
  EntryNotifications() { Entry(nullptr, DLL_PROCESS_ATTACH, nullptr); }
  ~EntryNotifications() { Entry(nullptr, DLL_PROCESS_DETACH, nullptr); }
};

#endif  // ORV_PLATFORM_H
