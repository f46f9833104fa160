// Redirections in a command tail: <name, >name, >>name, >&name and >&>name
// are cut out of the tail and their names kept for the child run.
#pragma once

#include <cstddef>

#include "dos/core/types.h"
#include "dos/runtime/countedstring.h"

// Heap strings of one launch, nil when not redirected: a counted string
// followed by a NUL; an appending redirection has '>' in front of the name.
struct RedirectionNames {
  FarPtr Input;
  FarPtr Output;
  FarPtr Error;
};
static_assert(sizeof(RedirectionNames) == 12);

// From the operator at the 1-based position start on, cuts every
// redirection out of the tail (the blanks before an operator and after its
// name stay) and sets its name. A name ends at a delimiter; one that
// begins with '/' is a host path and ends at a blank, '<' or '>'. False for an operator without a
// name, a handle redirected twice, or no memory for a name; the names set so far stay set for
// FreeRedirectionNames.
bool ParseRedirections(CountedString<255>& tail, size_t start, RedirectionNames& names);

// Frees every name that is set and clears it.
void FreeRedirectionNames(RedirectionNames& names);
