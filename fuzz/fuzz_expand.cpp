// fuzz_expand.cpp — word expansion of parsed words with a fixed set of variables.  Words
// holding a command substitution are skipped, so no command ever runs.  The first byte
// picks the expansion flags and whether pathnames are generated; pathname generation runs
// only on words without a slash, in an empty directory.  Bodies of unquoted here-documents
// are expanded too.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "error.h"
#include "expand.h"
#include "fuzzshell.h"
#include "input.h"
#include "memalloc.h"
#include "nodes.h"
#include "options.h"
#include "parser.h"

static int expandflags;
static int devnull = -1;   // here-document bodies are expanded into it

static void expandone(cmdnode* w) {
    if (w == nullptr || w->nword.cmdsubs != nullptr) return;
    int flags = expandflags;
    if ((flags & XF_FIELDS) && strchr(w->nword.text, '/') != nullptr) flags &= ~XF_FIELDS;
    stackmarkguard mark;
    try {
        fieldlist list;
        initfieldlist(&list);
        expandword(w, &list, flags);
        for (wordfield* f = list.head; f != nullptr; f = f->next)
            if (strlen(f->text) > (1u << 24)) abort();   // a field longer than any input could make
        if (!(flags & XF_FIELDS)) matchcasepattern(w, "one two");
    } catch (shellexception&) {
        clearintholds();
    }
}

static void expandlist(cmdnode* w) {
    for (; w != nullptr; w = w->nword.next)
        expandone(w);
}

static void walk(cmdnode* n, int depth) {
    if (n == nullptr || depth > 200) return;
    switch (n->kind) {
    case NSEQ:
    case NANDIF:
    case NORIF:
    case NWHILE:
    case NUNTIL:
        walk(n->npair.left, depth + 1);
        walk(n->npair.right, depth + 1);
        break;
    case NSIMPLE:
        expandlist(n->nsimple.args);
        walk(n->nsimple.redirs, depth + 1);
        break;
    case NPIPELINE:
        for (treelist* l = n->npipe.cmds; l != nullptr; l = l->next)
            walk(l->tree, depth + 1);
        break;
    case NREDIRECTED:
    case NASYNC:
    case NSUBSHELL:
        walk(n->nredir.body, depth + 1);
        walk(n->nredir.redirs, depth + 1);
        break;
    case NIF:
        walk(n->nif.cond, depth + 1);
        walk(n->nif.thenpart, depth + 1);
        walk(n->nif.elsepart, depth + 1);
        break;
    case NFOR:
        expandlist(n->nfor.words);
        walk(n->nfor.body, depth + 1);
        break;
    case NCASE:
        expandone(n->ncase.subject);
        for (cmdnode* i = n->ncase.items; i != nullptr; i = i->ncaseitem.next) {
            expandlist(i->ncaseitem.patterns);
            walk(i->ncaseitem.body, depth + 1);
        }
        break;
    case NFUNCDEF: walk(n->nfuncdef.body, depth + 1); break;
    case NTOFILE:
    case NFROMFILE:
    case NAPPENDFILE:
    case NCLOBBER:
    case NRDWR:
        expandone(n->nfile.target);
        walk(n->nfile.next, depth + 1);
        break;
    case NDUPOUT:
    case NDUPIN:
        expandone(n->ndup.target);
        walk(n->ndup.next, depth + 1);
        break;
    case NHEREDOC:
    case NHEREDOCX:
        if (n->kind == NHEREDOCX && n->nhere.body != nullptr && n->nhere.body->nword.cmdsubs == nullptr) {
            // The shell expands a body in a writer process that ends afterwards; here the
            // streaming descriptor it leaves set is put back for the words that follow.
            int savedfd = heredocfd;
            stackmarkguard mark;
            try {
                expandheredoc(n->nhere.body, devnull);
            } catch (shellexception&) {
                clearintholds();
            }
            heredocfd = savedfd;
        }
        walk(n->nhere.next, depth + 1);
        break;
    case NNEGATE: walk(n->nnot.body, depth + 1); break;
    case NCASEITEM:
    case NWORD:   // reached only through their owners above
        break;
    }
}

static void setup() {
    static bool done = false;
    if (done) return;
    done = true;
    fuzzinit();
    devnull = open("/dev/null", O_WRONLY);
    static char dir[] = "/tmp/fuzz-expand-XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) abort();
    atexit([] { rmdir(dir); });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setup();
    if (size == 0) return 0;
    static const int flagsets[] = {
        XF_FIELDS | XF_TILDE, XF_FIELDS, XF_EQTILDE, XF_REDIRNAME | XF_TILDE, XF_CASEPAT, 0,
    };
    expandflags = flagsets[data[0] % 6];
    fflag = (data[0] / 6) & 1;
    uflag = (data[0] / 12) & 1;
    char* text = fuzztext(data + 1, size - 1);
    {
        stackmarkguard mark;
        useinputstring(text, 1);
        try {
            for (;;) {
                stackmarkguard pass;
                cmdnode* n = parsecmd(0);
                if (n == PARSEEOF) break;
                walk(n, 0);
            }
            popinputsrc();
        } catch (shellexception&) {
            clearintholds();
            resetinput();
            resetparser();
        }
    }
    fflag = 0;
    uflag = 0;
    free(text);
    return 0;
}
