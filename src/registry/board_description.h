// SPDX-License-Identifier: MIT
// How the registry recognises a board among the driver's devices.
#pragma once

namespace zolt {

// The USB product description of the board. A device is a board when the first
// 27 bytes of its listed description (these 26 characters and the NUL) are equal.
inline constexpr char kBoardDescription[] = "Vorlund Cash Device Bridge";

// description must point to a buffer of the driver's description size.
bool IsBoardDescription(const char* description);

}  // namespace zolt
