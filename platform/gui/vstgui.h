// SPDX-License-Identifier: MIT
// Our GUI kit on Xlib and cairo: frames, views, controls, bitmaps and drawing contexts.
#pragma once

#include "platform/gui/cbitmap.h"
#include "platform/gui/ccontrols.h"
#include "platform/gui/cdrawcontext.h"
#include "platform/gui/cframe.h"
#include "platform/gui/cgeometry.h"
#include "platform/gui/cview.h"
