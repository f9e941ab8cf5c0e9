/* SPDX-License-Identifier: MIT
 *
 * A host program built the Visual Studio way (clang-cl and lld-link, no MinGW
 * and no C runtime) against zolt.lib: it scans, tries to open the first board,
 * and prints both results. It needs nothing of Windows but three kernel32
 * functions, declared here as the Windows SDK would, and has its own entry
 * point in place of the C runtime's.
 */
#include "zolt.h"

typedef void* HANDLE;
#define STD_OUTPUT_HANDLE ((unsigned long)-11)

__declspec(dllimport) HANDLE __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void* bytes, unsigned long count,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);

static char* Append(char* at, const char* text) {
    while (*text != '\0')
        *at++ = *text++;
    return at;
}

static char* AppendNumber(char* at, uint32_t value) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        *at++ = digits[--n];
    return at;
}

void Start(void) {
    char line[80];
    char* at = line;
    uint32_t count = 99;
    InterfaceHandle board = 0;
    ResultCode scanned = ZOLT_ScanInterface(&count);
    ResultCode opened = ZOLT_OpenInterface(0, &board);
    unsigned long written = 0;
    at = Append(at, "scan ");
    at = AppendNumber(at, scanned);
    at = Append(at, " boards ");
    at = AppendNumber(at, count);
    at = Append(at, " open ");
    at = AppendNumber(at, opened);
    at = Append(at, "\n");
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, (unsigned long)(at - line), &written, 0);
    ExitProcess(scanned == ZOLT_OK ? 0 : 1);
}
