// krv_paths.h — the package's install root, read from the registry, and paths under it.
#pragma once

inline constexpr const char* INSTALLROOTKEY = "\\Registry\\Machine\\SOFTWARE\\Quorrin\\Zelnar\\InstallRoot";
inline constexpr int ROOTBUFSIZE = 512;

// rootjoin and rootpath give paths the host opens: the root's drive specifier is mapped into
// the drive root ($ZELNAR_DRIVES, see host.h), so //C/Zelnar/ names <drive root>/C/Zelnar/.
const char* installroot();                               // root with a trailing '/', or null
char* rootjoin(const char* path, char* buf, int size);   // root + path into buf (null: static, 512)
char* rootpath(const char* path);                        // heap root + path, null when out of memory
