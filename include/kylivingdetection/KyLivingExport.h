// Marks what the shared libraries export: the public API and nothing else. The library is
// built with hidden visibility, so a class or function without this mark stays internal and
// cannot clash with a host's own names.
#pragma once

#define KYLD_API __attribute__((visibility("default")))
