#pragma once

#include <cstdint>
#include <cstdio>

enum FileKind : uint32_t {
    FIO_BIN = 0,
    FIO_EXE = 1,
    FIO_PAR = 2,
    FIO_ROM = 3,
};

// A file that cannot be read, or that is not a regular file, is FIO_BIN.
FileKind fioDetect(const char* path);
// 0 when the file was placed; -1 when it could not be (logged, and
// fioFailure says why). The routines below answer the same way.
int fioLoad(const char* path, uint32_t kind, uint32_t address);
// Why the last failed load failed, in plain words.
const char* fioFailure();
int fioLoadBIN(FILE* file, uint32_t address);
int fioLoadEXE(FILE* file);
int fioLoadPAR(FILE* file);
int fioLoadROM(FILE* file);
