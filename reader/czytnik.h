// The card reader link: the byte protocol with the card reader on the serial port.
//
// The six exported functions (ZainicjowanoPortSzeregowyDlaDKW and the rest) are
// declared in morvidt.h; this header adds their status codes, the protocol's bytes
// and the internal steps they are built from, for the card editor and for tests.
//
// Line: 19200 bit/s, 8 data bits, one stop bit. Command bytes go with odd parity,
// data bytes (address, length, block contents) with even parity; the port's parity is
// switched between them and kept until the next switch. The reader loops RTS back to
// CTS and DTR back to RI, which is how its presence is tested.
#pragma once

#include <cstdint>

#include "morvidt.h"

// Reader status codes, the result of every reader operation.
constexpr uint8_t ReaderOk = 0;
constexpr uint8_t ReaderNotInitialised = 1;  // the port has not been initialised
constexpr uint8_t ReaderAbsent = 2;          // the modem-line loop-back test failed
constexpr uint8_t SendTimeout = 3;           // a byte to the reader was not sent
constexpr uint8_t ReceiveTimeout = 4;        // no byte came from the reader
constexpr uint8_t NakOnCommand = 5;          // NAK to the block command or to a byte request
constexpr uint8_t NakOnAddress = 6;          // NAK to the address and length
constexpr uint8_t NakOnData = 7;             // NAK to the 30 bytes written
constexpr uint8_t BadReply = 8;              // neither ACK nor NAK where ACK was due
constexpr uint8_t AddressOutOfRange = 9;     // card address 0 or above 931

// Control bytes.
constexpr uint8_t StatusRequest = 0x01;  // to the reader: send the status byte
constexpr uint8_t WriteBlock = 0x02;     // to the reader: a block write follows
constexpr uint8_t ReadBlock = 0x04;      // to the reader: a block read follows
constexpr uint8_t NextByte = 0x05;       // to the reader: send the next byte of the block
constexpr uint8_t ACK = 0x06;            // from the reader: accepted
constexpr uint8_t NAK = 0x15;            // from the reader: refused

constexpr uint8_t DlugoscBloku = 30;         // every block moves 30 bytes
constexpr uint16_t NajwyzszyAdresBloku = 931;  // blocks start at card addresses 1 to 931
constexpr uint16_t PrzesuniecieAdresu = 60;  // on the wire: card address + 60, low byte first
constexpr uint32_t PredkoscCzytnika = 19200;

// Set by a successful ZainicjowanoPortSzeregowyDlaDKW, cleared by a failed one.
extern bool ReaderInitialised;

// True when the reader's port has lost its device (a USB adapter pulled out, a network
// serial server's connection lost, a pseudo-terminal's other side gone). The status
// codes stay those of the protocol (a transfer that failed is 3 or 4); this tells a
// caller that the failure was no time-out and that trying again on this port is
// useless until the port is initialised again.
bool CzytnikOdlaczony();

enum class KierunekBloku : uint8_t { Odczyt, Zapis };

// The modem-line loop-back test on CommPort; afterwards RTS and DTR are raised.
bool ReaderPresent();
// Sends one byte with the given DCB parity, switching the port's parity first if needed.
bool SendWithParity(uint8_t b, uint32_t parity);
// Empties the port's queues, then sends b with odd parity.
bool SendCommandByte(uint8_t b);
// Sends b with even parity.
bool SendDataByte(uint8_t b);
// The opening of every block operation: command, ACK, address and length, ACK.
// Returns a reader status code; ReaderOk when the reader is ready for the block.
uint8_t StartBlock(uint16_t address, KierunekBloku kierunek);
