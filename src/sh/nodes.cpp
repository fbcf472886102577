// nodes.cpp — copying a function body out of the stack allocator into one heap block.
//
// A measuring pass counts the bytes of every node, list link and string; the copying pass
// then takes nodes and links from the front of the block and strings from the area after
// them, so the copy fills the block exactly.  Both passes visit the same fields for each
// kind.  Lists chained through `next` and the left spine of `;` sequences are followed in
// loops, so that a long function does not nest the recursion deeply.
#include "nodes.h"

#include <cstdlib>
#include <cstring>

#include "memalloc.h"

constinit cmdnode parseeofnode = {};

// Indexed by kind, so the rows must stand in the order of the kind values. Both passes size a node
// from here. A kind left without a row would read as 0 bytes, and the next node taken would be
// laid over it.
constinit const int nodesize[NODEKINDS] = {
    sizeof(pairnode),       // NSEQ
    sizeof(simplenode),     // NSIMPLE
    sizeof(pipenode),       // NPIPELINE
    sizeof(redirnode),      // NREDIRECTED
    sizeof(redirnode),      // NASYNC
    sizeof(redirnode),      // NSUBSHELL
    sizeof(pairnode),       // NANDIF
    sizeof(pairnode),       // NORIF
    sizeof(ifnode),         // NIF
    sizeof(pairnode),       // NWHILE
    sizeof(pairnode),       // NUNTIL
    sizeof(fornode),        // NFOR
    sizeof(casenode),       // NCASE
    sizeof(caseitemnode),   // NCASEITEM
    sizeof(funcdefnode),    // NFUNCDEF
    sizeof(wordnode),       // NWORD
    sizeof(filenode),       // NTOFILE
    sizeof(filenode),       // NFROMFILE
    sizeof(filenode),       // NAPPENDFILE
    sizeof(dupnode),        // NDUPOUT
    sizeof(dupnode),        // NDUPIN
    sizeof(herenode),       // NHEREDOC
    sizeof(herenode),       // NHEREDOCX
    sizeof(negatenode),     // NNEGATE
    sizeof(filenode),       // NCLOBBER
    sizeof(filenode),       // NRDWR
};
// NFUNCDEF shares the NWORD case in both passes and is reached through nword, while its space
// comes from its own row above; equal sizes keep those accesses inside the node.
static_assert(sizeof(funcdefnode) == sizeof(wordnode));
// Links and nodes are interleaved in one area, so a link must not push the following node off its
// alignment.
static_assert(sizeof(treelist) % alignof(cmdnode) == 0);

// Totals of the measuring pass, shared by its recursive calls. They add up until copyfunctree
// zeroes them, so only one copy can be in progress at a time.
constinit int treeblocksize = 0;
constinit int treestrsize = 0;
// Next free byte of the node area and of the string area. Both only move forward during the
// copying pass.
constinit char* treeblock = nullptr;
constinit char* treestrs = nullptr;

// Node-area sizes are kept multiples of a pointer so every record stays aligned.
static int roundsize(int n) {
    // The mask needs a power of two, which an alignment always is. With an alignment of 8, a size
    // of 20 gives 27 & ~7 = 24, and 24 stays 24.
    return (n + static_cast<int>(alignof(cmdnode)) - 1) & ~(static_cast<int>(alignof(cmdnode)) - 1);
}

static void measuretree(const cmdnode* n);

// Recurses once for each tree in the list but not for the chain itself. An empty list adds
// nothing.
static void measuretreelist(const treelist* list) {
    for (; list != nullptr; list = list->next) {
        treeblocksize += roundsize(sizeof(treelist));
        measuretree(list->tree);
    }
}

// Counts the terminating null too, so "echo" adds 5. Strings are not rounded, since characters
// need no alignment and nothing but strings follows them.
static void measurestr(const char* s) {
    treestrsize += static_cast<int>(strlen(s)) + 1;
}

// A null tree adds nothing. Each kind hands all but one of its children to a nested call and
// continues with the last one. A field that copytree copies but this pass misses would make the
// copy run past the end of the block.
static void measuretree(const cmdnode* n) {
    while (n != nullptr) {
        treeblocksize += roundsize(nodesize[n->kind]);
        switch (n->kind) {
        case NSEQ:
        case NANDIF:
        case NORIF:
        case NWHILE:
        case NUNTIL:
            measuretree(n->npair.right);
            n = n->npair.left;
            continue;
        case NSIMPLE:
            measuretree(n->nsimple.redirs);
            n = n->nsimple.args;
            continue;
        // The commands hang on a list of links, so no single child is left to continue with.
        case NPIPELINE: measuretreelist(n->npipe.cmds); return;
        case NREDIRECTED:
        case NASYNC:
        case NSUBSHELL:
            measuretree(n->nredir.redirs);
            n = n->nredir.body;
            continue;
        case NIF:
            measuretree(n->nif.cond);
            measuretree(n->nif.thenpart);
            n = n->nif.elsepart;
            continue;
        case NFOR:
            measurestr(n->nfor.var);
            measuretree(n->nfor.words);
            n = n->nfor.body;
            continue;
        case NCASE:
            measuretree(n->ncase.subject);
            n = n->ncase.items;
            continue;
        case NCASEITEM:
            measuretree(n->ncaseitem.patterns);
            measuretree(n->ncaseitem.body);
            n = n->ncaseitem.next;
            continue;
        case NWORD:
        case NFUNCDEF:
            measurestr(n->nword.text);
            measuretreelist(n->nword.cmdsubs);
            n = n->nword.next;
            continue;
        case NTOFILE:
        case NFROMFILE:
        case NAPPENDFILE:
        case NCLOBBER:
        case NRDWR:
            // Only target is counted; the expanded field gets no space because the copy starts
            // with it null.
            measuretree(n->nfile.target);
            n = n->nfile.next;
            continue;
        case NDUPOUT:
        case NDUPIN:
            measuretree(n->ndup.target);
            n = n->ndup.next;
            continue;
        case NHEREDOC:
        case NHEREDOCX:
            measuretree(n->nhere.body);
            n = n->nhere.next;
            continue;
        case NNEGATE: n = n->nnot.body; continue;
        }
        abort();   // every kind continues or returns above: this is no node
    }
}

// Checks no bound: the space is there only because the measuring pass added the same rounded size
// for this record.
static void* takenode(int size) {
    void* p = treeblock;
    treeblock += roundsize(size);
    return p;
}

static char* copytreestr(const char* s) {
    size_t len = strlen(s) + 1;
    char* copy = treestrs;
    memcpy(copy, s, len);
    treestrs += len;
    return copy;
}

static cmdnode* copytree(const cmdnode* n);

// link points at the place that must receive the next record: first at the start, then the
// previous link's next field. The heap block is not zeroed, so the last next must be set to null
// explicitly; for an empty list that store makes the result null.
static treelist* copytreelist(const treelist* list) {
    treelist* first = nullptr;
    treelist** link = &first;
    for (; list != nullptr; list = list->next) {
        treelist* l = static_cast<treelist*>(takenode(sizeof(treelist)));
        *link = l;
        l->tree = copytree(list->tree);
        link = &l->next;
    }
    *link = nullptr;
    return first;
}

// Copies n and follows its last child field in the loop: `*out` receives each new node.
static cmdnode* copytree(const cmdnode* n) {
    cmdnode* first = nullptr;
    cmdnode** out = &first;
    while (n != nullptr) {
        // A node takes its space before any of its children, so the root lands at the very start
        // of the block. freefunctree depends on this.
        cmdnode* c = static_cast<cmdnode*>(takenode(nodesize[n->kind]));
        *out = c;
        // Each case sets this to the child still to be copied and out to the field that will point
        // to its copy. The two must name the same field, or the subtree is attached in the wrong
        // place.
        const cmdnode* nextsrc = nullptr;
        switch (n->kind) {
        case NSEQ:
        case NANDIF:
        case NORIF:
        case NWHILE:
        case NUNTIL:
            c->npair.right = copytree(n->npair.right);
            nextsrc = n->npair.left;
            out = &c->npair.left;
            break;
        case NSIMPLE:
            c->nsimple.background = n->nsimple.background;
            c->nsimple.lineno = n->nsimple.lineno;
            c->nsimple.redirs = copytree(n->nsimple.redirs);
            nextsrc = n->nsimple.args;
            out = &c->nsimple.args;
            break;
        case NPIPELINE:
            c->npipe.background = n->npipe.background;
            c->npipe.cmds = copytreelist(n->npipe.cmds);
            // Tells the code after the switch that the node is complete and no child pointer
            // remains to be filled.
            out = nullptr;
            break;
        case NREDIRECTED:
        case NASYNC:
        case NSUBSHELL:
            c->nredir.lineno = n->nredir.lineno;
            c->nredir.redirs = copytree(n->nredir.redirs);
            nextsrc = n->nredir.body;
            out = &c->nredir.body;
            break;
        case NIF:
            c->nif.cond = copytree(n->nif.cond);
            c->nif.thenpart = copytree(n->nif.thenpart);
            nextsrc = n->nif.elsepart;
            out = &c->nif.elsepart;
            break;
        case NFOR:
            c->nfor.lineno = n->nfor.lineno;
            c->nfor.var = copytreestr(n->nfor.var);
            c->nfor.words = copytree(n->nfor.words);
            nextsrc = n->nfor.body;
            out = &c->nfor.body;
            break;
        case NCASE:
            c->ncase.lineno = n->ncase.lineno;
            c->ncase.subject = copytree(n->ncase.subject);
            nextsrc = n->ncase.items;
            out = &c->ncase.items;
            break;
        case NCASEITEM:
            c->ncaseitem.patterns = copytree(n->ncaseitem.patterns);
            c->ncaseitem.body = copytree(n->ncaseitem.body);
            nextsrc = n->ncaseitem.next;
            out = &c->ncaseitem.next;
            break;
        case NWORD:
        case NFUNCDEF:
            c->nword.text = copytreestr(n->nword.text);
            c->nword.cmdsubs = copytreelist(n->nword.cmdsubs);
            nextsrc = n->nword.next;
            out = &c->nword.next;
            break;
        case NTOFILE:
        case NFROMFILE:
        case NAPPENDFILE:
        case NCLOBBER:
        case NRDWR:
            c->nfile.fd = n->nfile.fd;
            c->nfile.target = copytree(n->nfile.target);
            // Not carried over: a copied pointer would still lead to storage outside the block.
            c->nfile.expanded = nullptr;
            nextsrc = n->nfile.next;
            out = &c->nfile.next;
            break;
        case NDUPOUT:
        case NDUPIN:
            c->ndup.fd = n->ndup.fd;
            c->ndup.dupfd = n->ndup.dupfd;
            c->ndup.target = copytree(n->ndup.target);
            c->ndup.expanded = nullptr;
            nextsrc = n->ndup.next;
            out = &c->ndup.next;
            break;
        case NHEREDOC:
        case NHEREDOCX:
            c->nhere.fd = n->nhere.fd;
            c->nhere.body = copytree(n->nhere.body);
            nextsrc = n->nhere.next;
            out = &c->nhere.next;
            break;
        case NNEGATE:
            nextsrc = n->nnot.body;
            out = &c->nnot.body;
            break;
        }
        // Set here for all kinds alike. The other fields hold whatever the heap left there until
        // their case assigns them, so a new field needs a line in its case.
        c->kind = n->kind;
        if (out == nullptr) return first;
        n = nextsrc;
    }
    *out = nullptr;
    return first;
}

// The result is one heap block that shares no node or string with the source, so it outlives a
// release of the stack allocator. The caller owns it and gives it back through freefunctree.
cmdnode* copyfunctree(const cmdnode* tree) {
    if (tree == nullptr) return nullptr;
    treeblocksize = 0;
    treestrsize = 0;
    measuretree(tree);
    // Strings start right behind the nodes. An NSIMPLE with just the argument words echo and hi
    // needs three rounded node sizes plus 5 + 3 = 8 string bytes.
    char* block = static_cast<char*>(mustalloc(treeblocksize + treestrsize));
    treeblock = block;
    treestrs = block + treeblocksize;
    return copytree(tree);
}

// Takes the root that copyfunctree returned, never an inner node, and releases the whole tree with
// it. Null is accepted, as free ignores it.
void freefunctree(cmdnode* copy) {
    free(copy);
}
