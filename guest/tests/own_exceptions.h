/* Words of the guest program own_exceptions.S, shared with its host test. */
#ifndef OWN_EXCEPTIONS_H
#define OWN_EXCEPTIONS_H

/* One record per case, OWN_EXCEPTIONS_WORDS words each: the address the
   exception should name (the faulting instruction, or the branch before a
   delay slot), then what the handler saw: EPC, CAUSE, BadVaddr, and t1
   after the case (the faulting instructions' destination, 0x77 before). */
#define OWN_EXCEPTIONS_RECORD 0x80100000
#define OWN_EXCEPTIONS_WORDS 5
#define OWN_EXCEPTIONS_CASES 12
/* Set to OWN_EXCEPTIONS_DONE when every case ran. */
#define OWN_EXCEPTIONS_STATE 0x801000F0
#define OWN_EXCEPTIONS_DONE 0xD0E5
/* BadVaddr before each case. */
#define OWN_EXCEPTIONS_BADVADDR 0x0BAD0BAD

#endif
