// hostpath.h — where a Windows path of the installer lives on this host.
#pragma once
#include <cstddef>

#include "host.h"   // driveroot(): the drive mapping that sh shares

// Host path of a Windows path: "X:\a\b" is <driveroot>/X/a/b (the drive letter
// upper-cased); a path without a drive letter keeps its text, backslashes turned
// into slashes. Returns false when the result does not fit in size bytes.
bool hostpathof(const char* winpath, char* buf, size_t size);

// Windows form of a host path: a path inside <driveroot>/X is "X:\..."; any other
// path keeps its text with slashes turned into backslashes.
bool winpathof(const char* hostpath, char* buf, size_t size);

// Creates a host directory and its missing parents; false with errno on failure.
bool makehostdirs(const char* hostpath);

// Host directory of the registry store: $ZELNAR_REGISTRY when set and not empty,
// else /var/lib/zelnar/registry.
const char* registrystore();
