// Marks an English text for the catalog (xgettext finds N_); it is
// translated where it is said, so code that only makes messages, such as
// the link reader, needs nothing else of the catalog.
#pragma once

#define N_(text) text
