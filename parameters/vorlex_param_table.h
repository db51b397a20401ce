// SPDX-License-Identifier: MIT
// The parameter table is now the parameter description; this name stays for
// the includes that still use it.
#pragma once

#include "parameters/vorlex_param_description.h"
