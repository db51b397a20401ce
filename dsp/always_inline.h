// SPDX-License-Identifier: MIT
// For the per-sample functions: inlined into the callers' loops at every optimisation
// level the plug-ins are built with, not left to the inliner's budget.
#pragma once

#define VORLEX_ALWAYS_INLINE inline __attribute__((always_inline))
