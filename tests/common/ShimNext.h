#ifndef SHIMNEXT_H
#define SHIMNEXT_H

#include <dlfcn.h>

// The definition of a C library function that a preloaded shim wraps: the next one after the
// shim's own in the search order.
template<typename Function>
Function nextDefinition(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

#endif
