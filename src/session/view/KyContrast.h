// Contrast of text against what lies behind it, as accessibility guidance measures it: the
// ratio of the lighter colour's relative luminance plus 0.05 to the darker one's (1 to 21).
// Pure functions, any thread.
#pragma once

#include <kylivingdetection/KyColor.h>

// Relative luminance of an opaque sRGB colour (0 black to 1 white).
double KyRelativeLuminance(KyColor color);
double KyContrastRatio(KyColor a, KyColor b);
// Black or white, whichever stands out more against `background`: at least 4.58:1 against
// any opaque colour.
KyColor KyLegibleTextColor(KyColor background);
