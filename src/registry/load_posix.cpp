// SPDX-License-Identifier: MIT
// Clears the registry when the shared library is loaded into a process.
#include "registry.h"

namespace {

__attribute__((constructor)) void ClearRegistryOnLoad() {
    zolt::ClearRegistry();
}

}  // namespace
