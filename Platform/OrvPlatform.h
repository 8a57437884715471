// The few names of the Windows platform that the rule module and its common
// library use, defined here for the platforms that do not have them. A port to
// Windows drops this folder and includes the platform's own headers instead.
#ifndef ORV_PLATFORM_H
#define ORV_PLATFORM_H

#include <stdint.h>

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

// Converts 16-bit text to narrow text in `codePage` (CP_UTF8 or CP_ACP).
// `cchWideChar` of -1 converts up to and including the first zero character.
// With `cbMultiByte` 0, answers the number of bytes the conversion needs and
// writes nothing; otherwise answers the number of bytes written, or 0 when the
// code page is not supported or the buffer is too small. A character that the
// code page cannot represent (an unpaired surrogate) becomes the code page's
// default character, U+FFFD. `dwFlags`, `lpDefaultChar` and
// `lpUsedDefaultChar` must be 0, as the UTF-8 code page requires.
int WideCharToMultiByte(UINT codePage, DWORD dwFlags, const WCHAR* lpWideCharStr, int cchWideChar,
                        char* lpMultiByteStr, int cbMultiByte, const char* lpDefaultChar,
                        BOOL* lpUsedDefaultChar);

#endif  // ORV_PLATFORM_H
