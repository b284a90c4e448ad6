#pragma once

// About 500 KB of licence-like prose in paragraphs, one in five Japanese:
// the size of the open-source notices the program shows.

#include <string>

namespace tv::bench {

inline std::string notices_text() {
    const std::string english =
        "Permission is hereby granted, free of charge, to any person obtaining a copy of this software and "
        "associated documentation files, to deal in the Software without restriction, including without "
        "limitation the rights to use, copy, modify, merge, publish, distribute, sublicense, and sell copies.\n";
    const std::string japanese =
        "本ソフトウェアは現状のまま提供され、明示または黙示を問わず、いかなる保証もありません。\n";
    std::string text;
    for (int i = 0; text.size() < 500'000; ++i) text += (i % 5 == 4 ? japanese : english) + "\n";
    return text;
}

}  // namespace tv::bench
