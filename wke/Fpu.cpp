/*
 * Stores and loads the x87 control word, and reads the processor's live control word.
 */
#include "Fpu.h"

std::uint16_t Default8087CW = 0x1332;

void Set8087CW(std::uint16_t cw) {
    Default8087CW = cw;
    __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(cw));
}

std::uint16_t Get8087CW() {
    std::uint16_t cw = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    return cw;
}
