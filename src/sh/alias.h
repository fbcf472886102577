// alias.h — the alias table and the alias and unalias builtins.
#pragma once

inline constexpr int ALIASBUCKETS = 39;
inline constexpr int ALIASBUSY = 1;   // the value is being read as input

struct aliasent {
    aliasent* next;   // next entry in the same bucket
    char* name;       // heap; empty for an entry removed while busy
    char* value;      // heap; the replacement text
    int flags;        // ALIASBUSY
};

void definealias(const char* name, const char* value);
int removealias(const char* name);   // 0 if it existed, 1 if not
void removeallaliases();
aliasent* findalias(const char* name, int skipbusy);
void releasealias(aliasent* ap);   // the input module has finished reading ap's value

int aliasbltin(int argc, char** argv);
int unaliasbltin(int argc, char** argv);

// module state
extern aliasent* aliastable[ALIASBUCKETS];
