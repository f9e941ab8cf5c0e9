// SPDX-License-Identifier: MIT
// The library's result codes by name, for what the tools print.
#pragma once

#include "zolt.h"

namespace zolt::tools {

// "ZOLT_STATUS_11"; "unknown result" for a value outside the set.
const char* ResultName(ResultCode result);

// True for success and for every board status: the outcomes of a command that
// reached the board and got its answer.
bool IsSuccessOrBoardStatus(ResultCode result);

}  // namespace zolt::tools
