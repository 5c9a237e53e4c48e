/* What the programmer board promises on its serial line, beyond the instruction
 * frames and acknowledgement codes themselves. Plain C, so that the board's firmware
 * and the programs that emulate or exercise the board share the same numbers. */
#ifndef KORVANE_BOARD_LINK_H
#define KORVANE_BOARD_LINK_H

/* 8 data bits, no parity, one stop bit, at BOARD_BAUD: 9600 unless the build
 * chooses 19200, 38400, 57600 or 115200. */
#ifndef BOARD_BAUD
#define BOARD_BAUD 9600UL
#endif

/* A frame is three bytes. When more than this many milliseconds pass between two
 * bytes of the same frame, the bytes received so far are dropped and the late byte
 * starts a new frame: a frame cut short on the line never shifts the frames after it. */
#define BOARD_FRAME_GAP_MS 60

/* Reply to three bytes that are no instruction for any of the five chip types.
 * Never one of the acknowledgement codes 1..6. */
#define BOARD_REPLY_BAD_FRAME 0xEE

/* Reply to WRITE, ERASE, ERAL or WRAL when the chip did not report ready on DO
 * within BOARD_READY_TIMEOUT_MS after the instruction. */
#define BOARD_REPLY_CHIP_BUSY 0xEB
#define BOARD_READY_TIMEOUT_MS 50

/* Reply to WRITE, ERASE, ERAL or WRAL when the chip never reported BUSY on DO after
 * the instruction: it programmed nothing (write-disabled, supply too low, no chip).
 * Never one of the acknowledgement codes 1..6. */
#define BOARD_REPLY_NOT_PROGRAMMED 0xEA

#endif
