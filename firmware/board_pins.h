/* Where the chip hangs on the ATmega328P (Arduino Uno / Nano pin names in brackets).
 * All four bus lines sit on port B so that one register write moves them. */
#ifndef KORVANE_BOARD_PINS_H
#define KORVANE_BOARD_PINS_H

#include <avr/io.h>

#define MW_PORT PORTB
#define MW_DDR DDRB
#define MW_PIN PINB

#define MW_CS (1 << PB0)  /* [D8]  chip select, active high          */
#define MW_SK (1 << PB1)  /* [D9]  serial clock                      */
#define MW_DI (1 << PB2)  /* [D10] data into the chip (chip pin DI)   */
#define MW_DO (1 << PB3)  /* [D11] data out of the chip (chip pin DO) */

#define LED_PORT PORTB
#define LED_DDR DDRB
/* [D13] the on-board LED: lit while a frame runs; stays lit between frames after a
 * READ found nothing driving DO, until a READ finds the chip again. */
#define LED_BIT (1 << PB5)

#endif
