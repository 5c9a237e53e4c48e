/* What the programmer board promises on its serial line, beyond the instruction
 * frames and acknowledgement codes themselves. Plain C, so that the board's firmware
 * and the programs that emulate or exercise the board share the same numbers. */
#ifndef KORVANE_BOARD_LINK_H
#define KORVANE_BOARD_LINK_H

/* 8 data bits, no parity, one stop bit, at BOARD_BAUD: 9600 unless the build
 * chooses 19200, 38400, 57600, 115200, 250000, 500000 or 1000000. */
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

/* --- The extension (docs/board.md, "The extension") --------------------------------
 * Requests start with the header frame 00 01 C, no instruction of any type. */
#define BOARD_EXT_HEADER0 0x00
#define BOARD_EXT_HEADER1 0x01
#define BOARD_EXT_PROBE 0x4B   /* "K": who are you; no parameters */
#define BOARD_EXT_READ 0x52    /* "R": streamed read */
#define BOARD_EXT_WRITE 0x57   /* "W": streamed write */
#define BOARD_EXT_DETECT 0x44  /* "D": chip detection */
#define BOARD_EXT_CLOCK 0x43   /* "C": the chip's clock (version 2) */
#define BOARD_EXT_PARAM_BYTES 6

/* Version 2 added the chip clock. A board built with BOARD_EXT_VERSION 1 is the board
 * as it was before: it announces version 1 without BOARD_EXT_CAN_CLOCK and answers the
 * clock's header EE, as any three bytes that are no instruction. */
#ifndef BOARD_EXT_VERSION
#define BOARD_EXT_VERSION 2
#endif
#define BOARD_EXT_SIGNATURE0 0x4B /* "K" */
#define BOARD_EXT_SIGNATURE1 0x56 /* "V" */
#define BOARD_EXT_BLOCK_BYTES 64
#define BOARD_EXT_ORG16 0x80      /* added to the type: sixteen-bit organisation */
#define BOARD_EXT_SEQUENTIAL 0x01 /* read flag: the part reads sequentially */

/* Capability bits of the probe's answer. */
#define BOARD_EXT_CAN_READ 0x01
#define BOARD_EXT_CAN_WRITE 0x02
#define BOARD_EXT_CAN_DETECT 0x04
#define BOARD_EXT_CAN_ORG16 0x08
#define BOARD_EXT_CAN_SEQUENTIAL 0x10
#define BOARD_EXT_CAN_CLOCK 0x20 /* version 2 */

/* First bytes of the extension's replies: never an acknowledgement code 1..6, nor
 * EA, EB, EE. */
#define BOARD_EXT_REPLY_INFO 0xA5
#define BOARD_EXT_REPLY_BLOCK 0xA6
#define BOARD_EXT_REPLY_END 0xA7
#define BOARD_EXT_REPLY_WRITTEN 0xA8
#define BOARD_EXT_REPLY_DETECTED 0xA9
#define BOARD_EXT_REPLY_CLOCK 0xAA /* AA KK KK: the clock now in effect, in kHz */
#define BOARD_EXT_REPLY_ERROR 0xAF
#define BOARD_EXT_INFO_BYTES 12

/* Status of a written block (after BOARD_EXT_REPLY_WRITTEN). */
#define BOARD_EXT_WRITE_OK 0x00
#define BOARD_EXT_WRITE_CRC 0xEC
#define BOARD_EXT_WRITE_IDLE 0xED
#define BOARD_EXT_WRITE_IDLE_MS 500

/* Status of a streamed read's end record (after BOARD_EXT_REPLY_END). */
#define BOARD_EXT_READ_DRIVEN 0x00   /* the chip drove its dummy 0 before every address */
#define BOARD_EXT_READ_UNDRIVEN 0x01 /* at least once nothing drove DO: the data read FF */

/* Status of a detection. */
#define BOARD_EXT_DETECT_ONE 0x00
#define BOARD_EXT_DETECT_TWO 0x01
#define BOARD_EXT_DETECT_NONE 0x02
#define BOARD_EXT_DETECT_ODD 0x03

/* Detection gives up when no dummy 0 came within this many address bits. */
#define BOARD_EXT_DETECT_MAX_BITS 12

/* The chip clocks a clock request may set, in kHz (its parameters KK KK 00 00 00 00);
 * 0 is the board's full speed, which it starts at after every reset. */
#define BOARD_EXT_CLOCK_FULL 0
#define BOARD_EXT_CLOCK_250 250
#define BOARD_EXT_CLOCK_50 50
#define BOARD_EXT_CLOCK_10 10
#define BOARD_EXT_CLOCK_BYTES 3

/* Answer to bad parameters or an unknown request, after BOARD_EXT_REPLY_ERROR. */
#define BOARD_EXT_ERROR_REQUEST 0xEE

/* How long a host waits for the probe's answer. */
#define BOARD_EXT_PROBE_WAIT_MS 200

#endif
