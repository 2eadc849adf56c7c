#pragma once

#include <cstdint>
#include <cstdio>

enum FileKind : uint32_t {
    FIO_BIN = 0,
    FIO_EXE = 1,
    FIO_PAR = 2,
    FIO_ROM = 3,
};

FileKind fioDetect(const char* path);
int fioLoad(const char* path, uint32_t kind, uint32_t address);
int fioLoadBIN(FILE* file, uint32_t address);
int fioLoadEXE(FILE* file);
int fioLoadPAR(FILE* file);
int fioLoadROM(FILE* file);
