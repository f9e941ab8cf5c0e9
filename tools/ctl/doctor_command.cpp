// SPDX-License-Identifier: MIT
//
// zoltctl doctor: the command around the diagnosis, on the real system, with
// zoltctl's private library for the line reset.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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
    // Under sudo the question is whether the user who ran it may open the
    // boards, not whether root may.
    if (getuid() == 0) setup.identity = SudoUser(std::getenv("SUDO_UID"), std::getenv("SUDO_GID"));
    return RunDoctor(setup, stdout);
}

}  // namespace zolt::ctl
