/*
 * Opens shared libraries at run time and looks up their symbols.
 */
#include "platform/library.h"

#include <dlfcn.h>

void* platformLibraryOpen(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

void* platformLibrarySymbol(void* library, const char* name) { return dlsym(library, name); }

void platformLibraryClose(void* library) { dlclose(library); }

const char* platformLibraryError()
{
    // dlerror clears the error it reports, so a second call gets the fallback.
    const char* error = dlerror();
    return error ? error : "unknown error";
}
