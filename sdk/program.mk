# Builds a program for the emulated console from C and assembly sources:
#
#   make -f PREFIX/share/vantrel/sdk/program.mk SRC="main.c util.c"
#       [NAME=main] [LOAD_ADDRESS=0x80010000] [OPT=-O0] [CFLAGS_EXTRA=...]
#
# writes NAME.elf (with debug information, for gdb) and NAME.exe (the PS-X
# EXE to run with `vantrel NAME.exe`) in the current directory. NAME is the
# first source's name without its extension unless given.
SDK := $(patsubst %/,%,$(dir $(abspath $(lastword $(MAKEFILE_LIST)))))

CROSS ?= mipsel-linux-gnu-
CC := $(CROSS)gcc
SRC ?= main.c
NAME ?= $(basename $(firstword $(SRC)))
LOAD_ADDRESS ?= 0x80010000
OPT ?= -O0

CFLAGS := -march=r3000 -mabi=32 -mno-abicalls -fno-pic -msoft-float -mno-gpopt -G0 \
	-ffreestanding -fno-builtin -nostdlib -fno-asynchronous-unwind-tables \
	-g $(OPT) -Wall -Wextra -I$(SDK)/include $(CFLAGS_EXTRA)
LDFLAGS := -T $(SDK)/lib/link.ld -static -no-pie -Wl,--defsym=__load_address=$(LOAD_ADDRESS) \
	-Wl,--no-warn-rwx-segments -Wl,--build-id=none
OBJS := $(addsuffix .o,$(basename $(SRC)))

.PHONY: all clean
all: $(NAME).exe

%.o: %.c
	$(CC) $(CFLAGS) -c $< -o $@

%.o: %.S
	$(CC) $(CFLAGS) -c $< -o $@

$(NAME).elf: $(OBJS) $(SDK)/lib/crt0.o $(SDK)/lib/libvantrel.a
	$(CC) $(CFLAGS) $(LDFLAGS) $(SDK)/lib/crt0.o $(OBJS) $(SDK)/lib/libvantrel.a -lgcc -o $@

$(NAME).exe: $(NAME).elf
	$(SDK)/bin/psxexe-pack $< $@

clean:
	rm -f $(OBJS) $(NAME).elf $(NAME).exe
