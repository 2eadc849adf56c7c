#pragma once

// The kernel port: two registers of this emulator in expansion region 2
// through which the boot ROM's kernel reaches the host.
//
//   0x1F802080  KPORT_EXIT   32-bit write: the program ended with this value;
//                            the run stops with STOP_EXIT.
//   0x1F802084  KPORT_FAULT  32-bit write: the address of the thread control
//                            block into which the kernel saved the state of
//                            an exception that nobody handled. The machine is
//                            put back into that state (registers, pc = EPC,
//                            CAUSE) and stops with STOP_ERROR, so the stop
//                            report shows the faulting instruction. The
//                            value 0: the fault came while the kernel was
//                            handling an exception; the CPU's CAUSE and EPC
//                            describe it.

#include <cstdint>

constexpr uint32_t KPORT_EXIT = 0x1F802080;
constexpr uint32_t KPORT_FAULT = 0x1F802084;

// Thread control block layout (what the kernel saves at an exception).
constexpr uint32_t TCB_REGISTERS = 0x08;
constexpr uint32_t TCB_EPC = 0x88;
constexpr uint32_t TCB_HI = 0x8C;
constexpr uint32_t TCB_LO = 0x90;
constexpr uint32_t TCB_SR = 0x94;
constexpr uint32_t TCB_CAUSE = 0x98;
constexpr uint32_t TCB_SIZE = 0xC0;

void kportExitWR32(uint32_t offset, uint32_t value);
void kportFaultWR32(uint32_t offset, uint32_t value);
