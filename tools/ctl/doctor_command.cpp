// SPDX-License-Identifier: MIT
//
// zoltctl doctor: the command around the diagnosis, on the real system, with
// zoltctl's private library for the line reset.
#include <cstdio>

#include "doctor.h"
#include "library.h"

namespace zolt::ctl {

int DoctorCommand(const Globals& /*globals*/, const std::vector<std::string>& args) {
    if (!args.empty()) {
        std::fprintf(stderr, "zoltctl doctor: takes no arguments\nusage: zoltctl doctor\n");
        return kExitUsage;
    }
    DoctorSetup setup;
    setup.library = PrivateLibrary(&setup.library_error);
    return RunDoctor(setup, stdout);
}

}  // namespace zolt::ctl
