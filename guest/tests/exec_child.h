/* Where exec_child leaves its mark, for exec_parent and the host test. */
#ifndef EXEC_CHILD_H
#define EXEC_CHILD_H

#define EXEC_CHILD_ADDRESS 0x80080000
#define EXEC_CHILD_MARK 0x80120000
#define EXEC_CHILD_VALUE 0x1234

#endif
