// Keeps rewriting localStorage in the current directory until it is killed
// (or, with "once VALUE", stores one value and ends at once):
// each round stores one value whose every part names the round, so a reader
// can tell a whole value from a torn one. Prints each round it has flushed.
#include "engine/platform/Storage.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace pellium::platform;

int main(int argc, char** argv) {
    auto area = LocalStorage::Instance().Open(L"http://127.0.0.1:1", L"http://127.0.0.1:1/", nullptr);
    // "once VALUE": one change, then the process ends at once, with no flush and no shutdown.
    if (argc == 3 && std::string(argv[1]) == "once") {
        area->SetItem(L"value", std::wstring(argv[2], argv[2] + std::strlen(argv[2])));
        area.release();  // as a page still open when the program ends
        return 0;
    }
    for (unsigned round = 1;; ++round) {
        const std::wstring mark = L"<" + std::to_wstring(round) + L">";
        std::wstring value;
        while (value.size() < 400000) value += mark;  // about 800 KB a store
        area->SetItem(L"round", std::to_wstring(round));
        area->SetItem(L"value", value);
        LocalStorage::Instance().Flush();
        std::printf("%u\n", round);
        std::fflush(stdout);
    }
}
