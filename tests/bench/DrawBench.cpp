// The canvas frame of ./bench, in C++ against the 2D context: on an 800 x 600
// canvas, 10 000 fillRect and 1 000 arc fills per frame with colours and
// places from a fixed sequence; prints "canvas_fps N" over FRAMES frames.
//
//   draw_bench [FRAMES]
#include "engine/draw/Canvas2D.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

int wmain(int argc, wchar_t** argv) {
    using namespace pellium::draw;
    const int frames = argc > 1 ? std::max(1, _wtoi(argv[1])) : 10;
    Canvas2D canvas(800, 600);
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<double>(seed >> 8 & 0xFFFF) / 65536.0;
    };
    LARGE_INTEGER freq, t0, t1;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&t0);
    for (int f = 0; f < frames; ++f) {
        canvas.clearRect(0, 0, 800, 600);
        for (int i = 0; i < 10000; ++i) {
            canvas.setFillStyle(Paint::solid({static_cast<float>(next()), static_cast<float>(next()), 0.5f, 1}));
            canvas.fillRect(next() * 780, next() * 580, 4 + next() * 16, 4 + next() * 16);
        }
        for (int i = 0; i < 1000; ++i) {
            canvas.setFillStyle(Paint::solid({0.2f, static_cast<float>(next()), static_cast<float>(next()), 0.8f}));
            canvas.beginPath();
            canvas.arc(next() * 800, next() * 600, 2 + next() * 10, 0, 2 * kPi, false);
            canvas.fill();
        }
    }
    QueryPerformanceCounter(&t1);
    const double seconds = static_cast<double>(t1.QuadPart - t0.QuadPart) / static_cast<double>(freq.QuadPart);
    std::printf("canvas_fps %.1f\n", frames / seconds);
    std::printf("canvas_frame_ms %.1f ms\n", seconds * 1000 / frames);
    return 0;
}
