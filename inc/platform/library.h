#pragma once

// Run-time loading of a shared library and binding of its exports.
void* platformLibraryOpen(const char* path);
void* platformLibrarySymbol(void* library, const char* name);
void platformLibraryClose(void* library);
// Why the last open or lookup failed, in the platform's words.
const char* platformLibraryError();
