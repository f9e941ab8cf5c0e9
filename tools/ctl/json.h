// SPDX-License-Identifier: MIT
// JSON text for zoltctl's --json output.
#pragma once

#include <string>

namespace zolt::ctl {

// text as a JSON string, quotes included: control characters, quotes and
// backslashes escaped; a byte that does not fit a UTF-8 sequence of the
// right length becomes U+FFFD.
std::string JsonString(const std::string& text);

}  // namespace zolt::ctl
