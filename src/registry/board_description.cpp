// SPDX-License-Identifier: MIT
#include "board_description.h"

#include <cstring>

namespace zolt {

bool IsBoardDescription(const char* description) {
    // sizeof includes the NUL, so 27 bytes are compared and a longer description differs.
    return std::memcmp(description, kBoardDescription, sizeof kBoardDescription) == 0;
}

}  // namespace zolt
