// The x87 control word as the run-time library keeps it: a stored default that
// the process starts from, and the live word in the processor.
#pragma once

#include <cstdint>

// The run-time library's stored default. It starts as the runtime's own
// default (0x1332: invalid-operation, zero-divide and overflow unmasked).
extern std::uint16_t Default8087CW;

// Makes `cw` the stored default and loads it, clearing pending exception flags
// first so that loading a word with fewer masks cannot raise a stale exception.
void Set8087CW(std::uint16_t cw);

// The live control word of the processor. Bit 6 is reserved and reads back
// as 1 on current processors, whatever was loaded: compare with it masked.
std::uint16_t Get8087CW();

inline constexpr std::uint16_t kX87ReservedBits = 0x0040;
