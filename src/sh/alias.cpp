// alias.cpp — the alias table, and the alias and unalias builtins.
//
// An entry whose value is being read as input (ALIASBUSY) is never freed: removing it
// only empties its name, and redefining it retires the busy entry the same way and puts a
// fresh entry in front of it.  The input module calls releasealias when it has read the
// value to its end; a retired entry is freed then.
#include "alias.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "error.h"
#include "memalloc.h"
#include "mystring.h"
#include "options.h"
#include "output.h"

constinit aliasent* aliastable[ALIASBUCKETS] = {};

static aliasent** aliasbucket(const char* name) {
    // Unsigned, so that a very long name wraps instead of overflowing; the bits are those
    // of the signed sum.
    uint32_t sum = static_cast<uint32_t>(static_cast<signed char>(name[0])) * 16;
    for (const char* p = name; *p != '\0'; p++)
        sum += static_cast<uint32_t>(static_cast<signed char>(*p));
    return &aliastable[sum % ALIASBUCKETS];
}

static void freealias(aliasent* ap) {
    free(ap->name);
    free(ap->value);
    free(ap);
}

// Called with interrupts held.  The entry stays linked until releasealias.
static void retirealias(aliasent* ap) {
    ap->name[0] = '\0';
}

static aliasent* newalias(const char* name, char* value) {
    aliasent* ap = static_cast<aliasent*>(mustalloc(sizeof(aliasent)));
    ap->name = dupstring(name);
    ap->value = value;
    ap->flags = 0;
    aliasent** bucket = aliasbucket(name);
    ap->next = *bucket;
    *bucket = ap;
    return ap;
}

void definealias(const char* name, const char* value) {
    aliasent* ap = findalias(name, 0);
    intholdguard hold;
    if (ap != nullptr) {
        char* copy = dupstring(value);
        if (ap->flags & ALIASBUSY) {
            // The input module is still reading the old value: keep it alive in a
            // retired entry.
            retirealias(ap);
            newalias(name, copy);
        } else {
            free(ap->value);
            ap->value = copy;
        }
        return;
    }
    // A new value gets a trailing blank, unless it ends in one already: so a listed alias
    // read back (alias ll='ls -l ') has the value it had.
    size_t len = strlen(value);
    char* text = static_cast<char*>(mustalloc(len + 2));
    memcpy(text, value, len);
    if (len == 0 || (value[len - 1] != ' ' && value[len - 1] != '\t')) text[len++] = ' ';
    text[len] = '\0';
    newalias(name, text);
}

int removealias(const char* name) {
    if (name[0] == '\0') return 1;
    aliasent** link = aliasbucket(name);
    for (aliasent* ap = *link; ap != nullptr; link = &ap->next, ap = ap->next) {
        if (strcmp(ap->name, name) != 0) continue;
        intholdguard hold;
        if (ap->flags & ALIASBUSY) {
            retirealias(ap);
        } else {
            *link = ap->next;
            freealias(ap);
        }
        return 0;
    }
    return 1;
}

void removeallaliases() {
    intholdguard hold;
    for (aliasent*& bucket : aliastable) {
        aliasent* ap = bucket;
        bucket = nullptr;
        aliasent** tail = &bucket;
        while (ap != nullptr) {
            aliasent* next = ap->next;
            if (ap->flags & ALIASBUSY) {
                retirealias(ap);
                ap->next = nullptr;
                *tail = ap;
                tail = &ap->next;
            } else {
                freealias(ap);
            }
            ap = next;
        }
    }
}

aliasent* findalias(const char* name, int skipbusy) {
    if (name[0] == '\0') return nullptr;   // retired entries have empty names
    for (aliasent* ap = *aliasbucket(name); ap != nullptr; ap = ap->next) {
        if (strcmp(ap->name, name) == 0) {
            if (skipbusy && (ap->flags & ALIASBUSY)) return nullptr;
            return ap;
        }
    }
    return nullptr;
}

void releasealias(aliasent* ap) {
    intholdguard hold;
    ap->flags &= ~ALIASBUSY;
    if (ap->name[0] != '\0') return;
    // A retired entry has no name to find its bucket by.
    for (aliasent*& bucket : aliastable) {
        for (aliasent** link = &bucket; *link != nullptr; link = &(*link)->next) {
            if (*link == ap) {
                *link = ap->next;
                freealias(ap);
                return;
            }
        }
    }
}

int aliasbltin(int argc, char** argv) {
    if (argc <= 1) {
        for (aliasent* bucket : aliastable)
            for (aliasent* ap = bucket; ap != nullptr; ap = ap->next)
                if (ap->name[0] != '\0') formatto(curout, "alias %s=%s\n", ap->name, quotedword(ap->value));
        return 0;
    }
    int status = 0;
    for (char** argp = argv + 1; *argp != nullptr; argp++) {
        char* arg = *argp;
        char* eq = arg[0] != '\0' ? strchr(arg + 1, '=') : nullptr;
        if (eq != nullptr) {
            *eq = '\0';
            definealias(arg, eq + 1);
            *eq = '=';
        } else if (aliasent* ap = findalias(arg, 0); ap != nullptr) {
            formatto(curout, "alias %s=%s\n", arg, quotedword(ap->value));
        } else {
            ctlescapes escapes;
            formatto(curerr, "alias: %s not found\n", arg);
            status = 1;
        }
    }
    return status;
}

int unaliasbltin(int, char**) {
    int c;
    while ((c = nextflag("a")) != 0) {
        if (c == 'a') {
            removeallaliases();
            return 0;
        }
    }
    int status = 0;
    for (; *argcursor != nullptr; argcursor++)
        status = removealias(*argcursor);
    return status;
}
