// The one place through which the module reaches its host (MATLAB, GNU Octave,
// or the in-process fake host of the unit tests). Every other file that needs
// a host operation includes this header and nothing host-specific.
#pragma once

#include "mex.h"
