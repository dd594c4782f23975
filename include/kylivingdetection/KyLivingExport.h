// Marks what the shared libraries export: the public API and nothing else. The library is
// built with hidden visibility, so a class or function without this mark stays internal and
// cannot clash with a host's own names.
//
// Provided by libkylivingdetection-core (and by libkylivingdetection, which carries the core);
// header only.
#pragma once

#define KYLD_API __attribute__((visibility("default")))
