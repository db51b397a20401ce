// SPDX-License-Identifier: MIT
// The control library: every reusable control on the GUI kit.
#pragma once

#include "controls/chvcontrol.h"
#include "controls/chvfiltercontrol.h"
#include "controls/chvkybdcontrol.h"
#include "controls/chvnumerical.h"
#include "controls/cmultixycontrol.h"
#include "controls/ctypeplate.h"
