/* The kernel's memory card services: frame transfers through the serial
   port, the low-level services with their events, the "bu00:" and "bu10:"
   devices and the directory services firstfile, nextfile, rename, erase and
   format. */
#ifndef CARD_H
#define CARD_H

#include <stdint.h>

#include "card-fs.h"

void kernelCardInit(void);

int k_InitCard(uint32_t padEnable);
int k_StartCard(void);
int k_StopCard(void);
int k_card_info(uint32_t port);
int k_card_load(uint32_t port);
int k_card_read(uint32_t port, uint32_t frame, uint8_t* destination);
int k_card_write(uint32_t port, uint32_t frame, const uint8_t* source);
void k_new_card(void);
int k_card_status(uint32_t slot);
int k_card_wait(uint32_t slot);
int k_bu_init(void);

/* The devices' entries for the kernel's descriptor table. */
int cardOpenSlot1(int fd, const char* path, uint32_t mode);
int cardOpenSlot2(int fd, const char* path, uint32_t mode);
int cardRead(int fd, void* destination, int32_t count);
int cardWrite(int fd, const void* source, int32_t count);
int cardSeek(int fd, int32_t offset, int whence);
int cardClose(int fd);

CardDirEntry* k_firstfile(const char* pattern, CardDirEntry* entry);
CardDirEntry* k_nextfile(CardDirEntry* entry);
int k_rename(const char* from, const char* to);
int k_erase(const char* name);
int k_format(const char* device);

#endif
