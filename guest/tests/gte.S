# Runs a few GTE commands through the coprocessor 2 instructions and leaves
# the results as words at GTE_RESULT, the last one GTE_MAGIC.
#
#   +0  SXY2 after RTPS (identity, TR = (0, 0, 1000), V0 = (100, 50, 0))
#   +4  SZ3 after it          +8  IR1            +12 FLAG
#   +16 SXY2 with TRZ = 499   +20 FLAG then
#   +24 MAC0 of NCLIP over (0, 0), (10, 0), (0, 10)
#   +28 OTZ of AVSZ3 over 100, 200, 300 with ZSF3 = 1365
#   +32 MAC2 of SQR with IR = (200, -300, 1000)
#   +36 ORGB after IRGB = 0x7FFF (IR1-IR3 = 0xF80)
#   +40 LZCR of 0x00010000
#   +44 RGB2 after NCS (identity light and colour matrices, normal
#       (0x800, 0x400, 0x200), code 0x30): the lit colour (0x80, 0x40, 0x20)
#   +48 GTE_MAGIC

    .set GTE_RESULT, 0x80100000
    .set GTE_MAGIC, 0x47544532

    .data
vertex:
    .word   0x00320064, 0

    .text
    .globl main
    .type main, @function
main:
    li      $a1, GTE_RESULT

    li      $t0, 0x1000
    ctc2    $t0, $0
    ctc2    $zero, $1
    ctc2    $t0, $2
    ctc2    $zero, $3
    ctc2    $t0, $4
    li      $t0, 1000
    ctc2    $t0, $7
    ctc2    $t0, $26
    li      $t0, 160 << 16
    ctc2    $t0, $24
    li      $t0, 120 << 16
    ctc2    $t0, $25
    la      $a0, vertex
    lwc2    $0, 0($a0)
    lwc2    $1, 4($a0)
    c2      0x0180001               # RTPS
    swc2    $14, 0($a1)
    swc2    $19, 4($a1)
    mfc2    $t1, $9
    sw      $t1, 8($a1)
    cfc2    $t1, $31
    sw      $t1, 12($a1)

    li      $t0, 499
    ctc2    $t0, $7
    c2      0x0180001               # RTPS
    swc2    $14, 16($a1)
    cfc2    $t1, $31
    sw      $t1, 20($a1)

    mtc2    $zero, $12
    li      $t0, 10
    mtc2    $t0, $13
    li      $t0, 10 << 16
    mtc2    $t0, $14
    c2      0x1400006               # NCLIP
    mfc2    $t1, $24
    sw      $t1, 24($a1)

    li      $t0, 100
    mtc2    $t0, $17
    li      $t0, 200
    mtc2    $t0, $18
    li      $t0, 300
    mtc2    $t0, $19
    li      $t0, 1365
    ctc2    $t0, $29
    c2      0x158002D               # AVSZ3
    swc2    $7, 28($a1)

    li      $t0, 200
    mtc2    $t0, $9
    li      $t0, -300
    mtc2    $t0, $10
    li      $t0, 1000
    mtc2    $t0, $11
    c2      0x0A00428               # SQR
    swc2    $26, 32($a1)

    li      $t0, 0x7FFF
    mtc2    $t0, $28
    mfc2    $t1, $29
    sw      $t1, 36($a1)

    li      $t0, 0x00010000
    mtc2    $t0, $30
    mfc2    $t1, $31
    sw      $t1, 40($a1)

    li      $t0, 0x1000
    ctc2    $t0, $8
    ctc2    $zero, $9
    ctc2    $t0, $10
    ctc2    $zero, $11
    ctc2    $t0, $12
    ctc2    $t0, $16
    ctc2    $zero, $17
    ctc2    $t0, $18
    ctc2    $zero, $19
    ctc2    $t0, $20
    ctc2    $zero, $13
    ctc2    $zero, $14
    ctc2    $zero, $15
    li      $t0, 0x04000800
    mtc2    $t0, $0
    li      $t0, 0x200
    mtc2    $t0, $1
    li      $t0, 0x30000000
    mtc2    $t0, $6
    c2      0x0C8041E               # NCS
    swc2    $22, 44($a1)

    li      $t0, GTE_MAGIC
    sw      $t0, 48($a1)
    move    $v0, $zero
    jr      $ra
    .size main, . - main
