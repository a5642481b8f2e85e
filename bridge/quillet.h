// The six exports of libquillet.so, the array bridge: it makes, fills,
// reads and frees the SXF records that hold arrays, on behalf of a program
// that reads or writes them through the SXF library. A record and a type
// name are passed as the address of the caller's pointer; every export
// returns 0.
#pragma once

#include <cstdint>

extern "C" {
int FeaturNew(void** record, const char* const* typeName);
int XYArrayAdd(void** record, double x, double y, const char* const* typeName);
int XYArrayGetAt(void** record, int32_t index, double** x, double** y, const char* const* typeName);
int IArrayAdd(void** record, int32_t value, const char* const* typeName);
int IArrayGetAt(void** record, int32_t index, int32_t** value, const char* const* typeName);
int FeaturDispose(void** record, const char* const* typeName);
}

// Function types of the six exports, as a binding resolves them.
using FeaturNewFn = int (*)(void**, const char* const*);
using XYArrayAddFn = int (*)(void**, double, double, const char* const*);
using XYArrayGetAtFn = int (*)(void**, int32_t, double**, double**, const char* const*);
using IArrayAddFn = int (*)(void**, int32_t, const char* const*);
using IArrayGetAtFn = int (*)(void**, int32_t, int32_t**, const char* const*);
using FeaturDisposeFn = int (*)(void**, const char* const*);
