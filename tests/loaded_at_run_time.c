/* SPDX-License-Identifier: MIT */
/*
 * A host that loads the shared library at run time, as language bindings do:
 * each function found by name through dlsym and called through the header's
 * function-pointer type. The types must be those of the declarations (checked
 * when compiling), and the calls below touch no driver, so any back-end
 * answers them alike.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "zolt.h"

#define SAME_TYPE(function, type)                              \
    _Static_assert(_Generic(&function, type : 1, default : 0), \
                   #type " is not the type of " #function)
SAME_TYPE(ZOLT_ScanInterface, ZOLT_ScanInterfaceFn);
SAME_TYPE(ZOLT_OpenInterface, ZOLT_OpenInterfaceFn);
SAME_TYPE(ZOLT_CloseInterface, ZOLT_CloseInterfaceFn);
SAME_TYPE(ZOLT_LineReset, ZOLT_LineResetFn);
SAME_TYPE(ZOLT_Standby, ZOLT_StandbyFn);
SAME_TYPE(ZOLT_GetAllData, ZOLT_GetAllDataFn);
SAME_TYPE(ZOLT_GetData, ZOLT_GetDataFn);
SAME_TYPE(ZOLT_PutData, ZOLT_PutDataFn);

static void* library;
static int failures;

/* dlsym hands out an object pointer; POSIX makes it convertible. */
static void Find(const char* name, void* function_pointer, size_t size) {
    void* symbol = dlsym(library, name);
    if (symbol == NULL) {
        printf("%s: not found\n", name);
        ++failures;
    }
    memcpy(function_pointer, &symbol, size);
}

static void Expect(const char* call, ResultCode got, ResultCode wanted) {
    if (got != wanted) {
        printf("%s returned %u, not %u\n", call, (unsigned)got, (unsigned)wanted);
        ++failures;
    }
}

int main(int argc, char** argv) {
    ZOLT_ScanInterfaceFn scan = NULL;
    ZOLT_OpenInterfaceFn open = NULL;
    ZOLT_CloseInterfaceFn close = NULL;
    ZOLT_LineResetFn line_reset = NULL;
    ZOLT_StandbyFn standby = NULL;
    ZOLT_GetAllDataFn get_all_data = NULL;
    ZOLT_GetDataFn get_data = NULL;
    ZOLT_PutDataFn put_data = NULL;
    uint8_t buffer[4];
    const uint8_t record[] = {0, 0};

    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        printf("%s\n", dlerror());
        return 1;
    }
    Find("ZOLT_ScanInterface", &scan, sizeof scan);
    Find("ZOLT_OpenInterface", &open, sizeof open);
    Find("ZOLT_CloseInterface", &close, sizeof close);
    Find("ZOLT_LineReset", &line_reset, sizeof line_reset);
    Find("ZOLT_Standby", &standby, sizeof standby);
    Find("ZOLT_GetAllData", &get_all_data, sizeof get_all_data);
    Find("ZOLT_GetData", &get_data, sizeof get_data);
    Find("ZOLT_PutData", &put_data, sizeof put_data);
    if (failures > 0) return 1;

    Expect("scan(NULL)", scan(NULL), ZOLT_INVALID_PARAMETER);
    Expect("open(0, NULL)", open(0, NULL), ZOLT_INVALID_PARAMETER);
    Expect("close(NULL)", close(NULL), ZOLT_INVALID_HANDLE);
    Expect("line_reset(NULL)", line_reset(NULL), ZOLT_INVALID_HANDLE);
    Expect("standby(NULL, 0)", standby(NULL, ZOLT_UNIT_0), ZOLT_INVALID_HANDLE);
    Expect("get_all_data(NULL, ...)", get_all_data(NULL, 0, buffer, sizeof buffer),
           ZOLT_INVALID_HANDLE);
    Expect("get_data(NULL, ...)", get_data(NULL, 0, buffer, sizeof buffer), ZOLT_INVALID_HANDLE);
    Expect("put_data(NULL, ...)", put_data(NULL, 0, record), ZOLT_INVALID_HANDLE);
    dlclose(library);
    if (failures > 0) return 1;
    printf("all eight functions called through their types\n");
    return 0;
}
