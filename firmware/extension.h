/* The extension of the board's line protocol (docs/board.md, "The extension"): the
 * probe, streamed reads and writes, chip detection and (version 2) the chip clock. Each request is carried out
 * whole, replies included, before the board takes the next frame. */
#ifndef KORVANE_EXTENSION_H
#define KORVANE_EXTENSION_H

#include <stdbool.h>
#include <stdint.h>

/* Carries out the request named by the header frame's third byte; `params` holds the
 * six parameter bytes (unused by the probe). Takes whether the chip was last seen
 * missing and returns it as the request leaves it: a streamed read or a detection
 * that found nothing driving DO sets it, one that saw the chip clears it (the LED
 * shows it between frames). */
bool ext_request(uint8_t request, const uint8_t params[6], bool chip_missing);

#endif
