#pragma once

#include <string>

// Windows text between its two forms: narrow text in a code page (the form
// of the system's A functions and of our UTF-8 strings) and the system's
// wide text (UTF-16, the form of its W functions). Windows builds only.
//
// Both conversions never fail: a byte sequence or a character that the code
// page cannot express comes out as the code page's replacement (U+FFFD from
// UTF-8, the code page's default character, usually "?", into it).

// The code page of the system's narrow file-system functions for this
// process: the ANSI code page (CP_ACP), or the OEM code page (CP_OEMCP) once
// the process has called SetFileApisToOEM.
unsigned PlatFileSystemCodePage();

// The code page identifier of UTF-8 (CP_UTF8).
unsigned PlatUtf8CodePage();

std::wstring PlatWideFromNarrow(const std::string& text, unsigned codePage);
std::string PlatNarrowFromWide(const std::wstring& text, unsigned codePage);
