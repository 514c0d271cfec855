// The WebAssembly module: the library's C API and nothing else. Its functions
// are named in the link's export list; this file only gives the module a
// unit of its own to link.
#include "flipset.h"
