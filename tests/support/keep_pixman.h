// SPDX-License-Identifier: MIT
// For test hosts that let a module unload. A host with a GUI has pixman (under cairo) loaded
// for good; a bare test host gets it only with the module and loses it again when the module
// unloads, taking along the only pointers to the tables pixman's constructor builds and never
// frees, which the leak check then counts as lost (2064 bytes six times per load). Keeping
// pixman alone loaded leaves the module's own leftovers reported.
#pragma once

#include <dlfcn.h>

// Call once the module is loaded; does nothing when it brought no pixman.
inline void keepPixmanLoaded() {
    dlopen("libpixman-1.so.0", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
