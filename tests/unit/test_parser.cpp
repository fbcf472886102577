// The lexer and parser: trees rendered as text, the encoded bytes of words, syntax errors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alias.h"
#include "capture.h"
#include "error.h"
#include "input.h"
#include "memalloc.h"
#include "nodes.h"
#include "output.h"
#include "parser.h"

namespace {

// Feeds shell text to the parser and compares the resulting trees, flattened to one line of text
// per command, with expected strings. parseall sets up the input, calls parsecmd until it returns
// PARSEEOF and passes each tree to render, which recurses through the word, redirection and list
// helpers; a syntax error becomes part of the same result because descriptor 2 is captured. The
// tables of input and tree pairs are run through it by short loops, and the global showlines adds
// line numbers to the text for the tests that turn it on. The last part copies a function body
// into a single memory block, walks the copy to see that its pointers stay in that block, and
// renders it again after the parsed tree is gone.
std::string render(const cmdnode* n);

// Encoded text with the control bytes spelled out: L literal, P parameter (then the flag byte
// in hex), E parameter end, C / Q command substitution, A / Z arithmetic start and end.
std::string renderword(const char* text) {
    std::string out;
    // The bytes are read as unsigned char so that values from 0x80 up stay positive. With a signed
    // char, 0x83 would be -125, the test against 0x7f would fail and %02x would print a
    // sign-extended number.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
        char buf[8];
        switch (*p) {
        case CTLLIT:
            out += "\\L";
            // A literal byte from 0x80 up is consumed here, because on the next round it could
            // equal a control value and be decoded as one: a quoted 0x83 gives \L\x83. A lower
            // byte is left to the default branch, so a quoted star gives \L*.
            if (p[1] >= 0x80) {
                snprintf(buf, sizeof buf, "\\x%02x", *++p);
                out += buf;
            }
            break;
        case CTLPARAM:
            // Only the control byte and its flag byte are taken. The name, the '=' after it and
            // any operand are ordinary text for the following rounds, so an unquoted $i comes out
            // as \P01i=.
            snprintf(buf, sizeof buf, "\\P%02x", p[1]);
            out += buf;
            p++;
            break;
        case CTLPARAMEND: out += "\\E"; break;
        case CTLCMDSUB: out += "\\C"; break;
        case CTLCMDSUBQ: out += "\\Q"; break;
        case CTLARI: out += "\\A"; break;
        case CTLARIEND: out += "\\Z"; break;
        default:
            // A newline is kept as it is, so expected trees contain real line breaks, while a tab
            // becomes \x09. A backslash belonging to the word is not escaped either: "\b" in the
            // input is shown as the two characters \b.
            if ((*p < ' ' && *p != '\n') || *p >= 0x7f) {
                snprintf(buf, sizeof buf, "\\x%02x", *p);
                out += buf;
            } else {
                out += static_cast<char>(*p);
            }
        }
    }
    return out;
}

// The control byte of a command substitution holds no tree. The trees hang off the word in a list,
// and are appended in braces in the order of the \C and \Q marks: x$(a)y$(b)z gives 'x\Cy\Cz'
// followed by {(simple 'a')}{(simple 'b')}.
std::string renderwordnode(const cmdnode* w) {
    std::string out = "'" + renderword(w->nword.text) + "'";
    for (const treelist* l = w->nword.cmdsubs; l; l = l->next)
        out += "{" + render(l->tree) + "}";
    return out;
}

// Each word brings its own leading space, so callers can append the result directly and an empty
// list adds nothing: ">f" alone renders as (simple 1>'f').
std::string renderwords(const cmdnode* w) {
    std::string out;
    for (; w; w = w->nword.next)
        out += " " + renderwordnode(w);
    return out;
}

std::string renderredirs(const cmdnode* r) {
    std::string out;
    // The link is read through nfile for every kind, duplications and here-documents included, so
    // this loop depends on those structs keeping next in the same place.
    for (; r; r = r->nfile.next) {
        out += " ";
        switch (r->kind) {
        case NTOFILE: out += std::to_string(r->nfile.fd) + ">"; break;
        case NFROMFILE: out += std::to_string(r->nfile.fd) + "<"; break;
        case NAPPENDFILE: out += std::to_string(r->nfile.fd) + ">>"; break;
        case NCLOBBER: out += std::to_string(r->nfile.fd) + ">|"; break;
        case NRDWR: out += std::to_string(r->nfile.fd) + "<>"; break;
        // A duplication has a number or a word after the operator. The number is printed as
        // stored, -1 for "<&-", while DUPEXPANDED means the descriptor comes from an expansion, so
        // the word is rendered instead: >&$fd gives 1>&'\P01fd='. The continue skips the file and
        // body step below, which does not apply here.
        case NDUPOUT:
        case NDUPIN:
            out += std::to_string(r->ndup.fd) + (r->kind == NDUPOUT ? ">&" : "<&");
            out +=
                r->ndup.dupfd == DUPEXPANDED ? renderwordnode(r->ndup.target) : std::to_string(r->ndup.dupfd);
            continue;
        case NHEREDOC: out += std::to_string(r->nhere.fd) + "<<"; break;
        // The "x" marks a body in which expansions were recognised, as after <<E. A quoted marker
        // such as <<'E' gives the plain kind, whose $y stays as text.
        case NHEREDOCX: out += std::to_string(r->nhere.fd) + "<<x"; break;
        default: out += "?"; continue;
        }
        // A here-document keeps its text in body and the file kinds keep their name in target. A
        // missing word is shown as "null" so that it turns up as a mismatch in the comparison
        // rather than as a null access.
        const cmdnode* w = r->kind == NHEREDOC || r->kind == NHEREDOCX ? r->nhere.body : r->nfile.target;
        out += w ? renderwordnode(w) : "null";
    }
    return out;
}

// With showlines set, the nodes that record where a command starts show the line after
// their kind: (simple@3 'a').
bool showlines = false;

// Returns nothing when showlines is off, so the same render code serves the tables with line
// numbers and those without.
std::string at(int line) {
    return showlines ? "@" + std::to_string(line) : "";
}

// Writes the tree in prefix form, the kind first and the children after it, so grouping can be
// read from the brackets: "a && b || c" gives (or (and ...) (simple 'c')). Missing children appear
// as null, which keeps the position of the others fixed, as in an if with no else.
std::string render(const cmdnode* n) {
    if (n == nullptr) return "null";
    // PARSEEOF is a marker compared as a pointer, so it has to be dealt with before n->kind is
    // read. It differs from null, which is what a blank line yields.
    if (n == PARSEEOF) return "EOF";
    switch (n->kind) {
    case NSEQ: return "(seq " + render(n->npair.left) + " " + render(n->npair.right) + ")";
    case NANDIF: return "(and " + render(n->npair.left) + " " + render(n->npair.right) + ")";
    case NORIF: return "(or " + render(n->npair.left) + " " + render(n->npair.right) + ")";
    case NWHILE: return "(while " + render(n->npair.left) + " " + render(n->npair.right) + ")";
    case NUNTIL: return "(until " + render(n->npair.left) + " " + render(n->npair.right) + ")";
    case NSIMPLE:
        // A simple command carries its own background flag, as a pipeline does, so "a &" needs no
        // extra node. Other commands are wrapped in an async node: "(a) &" gives (async (sub
        // (simple 'a'))).
        return "(simple" + at(n->nsimple.lineno) + (n->nsimple.background ? "&" : "") +
               renderwords(n->nsimple.args) + renderredirs(n->nsimple.redirs) + ")";
    case NPIPELINE: {
        std::string out = n->npipe.background ? "(pipe&" : "(pipe";
        for (const treelist* l = n->npipe.cmds; l; l = l->next)
            out += " " + render(l->tree);
        return out + ")";
    }
    case NREDIRECTED:
        return "(redir" + at(n->nredir.lineno) + " " + render(n->nredir.body) +
               renderredirs(n->nredir.redirs) + ")";
    // The async node holds the redirections itself when the command has some: "{ a; } > f &" gives
    // (async (simple 'a') 1>'f'), with no redir node in between.
    case NASYNC:
        return "(async" + at(n->nredir.lineno) + " " + render(n->nredir.body) +
               renderredirs(n->nredir.redirs) + ")";
    // A subshell also keeps its redirections in its own node, so "(a) >f" has no redir wrapper,
    // unlike an if or a for followed by one.
    case NSUBSHELL:
        return "(sub" + at(n->nredir.lineno) + " " + render(n->nredir.body) + renderredirs(n->nredir.redirs) +
               ")";
    case NIF:
        return "(if " + render(n->nif.cond) + " " + render(n->nif.thenpart) + " " + render(n->nif.elsepart) +
               ")";
    // A loop written without "in" still has a word to show: the parser supplies the quoted $@, so
    // "for i do x; done" renders with '\P41@=' as its list.
    case NFOR:
        return "(for" + at(n->nfor.lineno) + " " + n->nfor.var + renderwords(n->nfor.words) + " " +
               render(n->nfor.body) + ")";
    case NCASE: {
        std::string out = "(case" + at(n->ncase.lineno) + " " + renderwordnode(n->ncase.subject);
        // The substr(1) drops the leading space that renderwords puts before the first pattern. It
        // needs at least one pattern, since substr(1) on an empty string throws; the parser
        // rejects an empty pattern list with "expecting word".
        for (const cmdnode* i = n->ncase.items; i; i = i->ncaseitem.next)
            out +=
                " [" + renderwords(i->ncaseitem.patterns).substr(1) + " " + render(i->ncaseitem.body) + "]";
        return out + ")";
    }
    case NFUNCDEF: return "(func '" + renderword(n->nfuncdef.name) + "' " + render(n->nfuncdef.body) + ")";
    case NNEGATE: return "(not " + render(n->nnot.body) + ")";
    // An unknown kind is printed as its number, so the failing comparison shows which node was
    // met.
    default: return "(kind " + std::to_string(n->kind) + ")";
    }
}

// Parses every command of `text`; commands are rendered one per line, an error as
// "error: " and what was written to the error stream.
std::string parseall(const char* text, const char* prefix = nullptr) {
    std::string out;
    stackmarkguard mark;
    char* copy = dupstring(text);
    // The input source is set on a private copy, which is freed only after popinputsrc has run on
    // either path.
    useinputstring(copy, 1);
    // With the default null prefix a message starts at "Syntax error"; with "s" it starts with the
    // name and the line, as in "s: 4: ".
    const char* savedprefix = msgprefix;
    msgprefix = prefix;
    fdcapture cap(2);
    try {
        for (;;) {
            // Commands that were complete before an error keep their place in the result, because
            // each is rendered before the next one is parsed. For "a; )" the first call returns
            // the tree of a, and the second one throws on the bracket.
            cmdnode* n = parsecmd(0);
            if (n == PARSEEOF) break;
            out += render(n) + "\n";
        }
        popinputsrc();
        // The captured text is dropped here, so output on descriptor 2 during a parse that
        // succeeds does not reach the comparison.
        cap.text();
    } catch (shellexception&) {
        clearintholds();
        popinputsrc();
        // The message already ends in a newline, which is why none is added here as it is for a
        // tree.
        out += "error: " + cap.text();
    }
    msgprefix = savedprefix;
    free(copy);
    return out;
}

// The second member is the whole result expected from parseall: several lines for several
// commands, an empty string for empty input, and possibly trees followed by an error line.
struct parsecase {
    const char* input;
    const char* tree;
};

// In the flag byte shown after \P, these cases have 0x40 set inside double quotes and 0x20 set for
// an operator with a colon, while the low digit tells the form. So "${x:-a b}" is \P62, the same
// without quotes is \P22, and ${x-} is \P02. A here-document body with expansions counts as
// quoted, hence \P41y= for its $y.
const parsecase treecases[] = {
    // lists, and-or, pipelines, background marking
    {"", ""},
    {"\n", "null\n"},
    {"a b c", "(simple 'a' 'b' 'c')\n"},
    {"a; b\nc", "(seq (simple 'a') (simple 'b'))\n(simple 'c')\n"},
    {"a && b || c", "(or (and (simple 'a') (simple 'b')) (simple 'c'))\n"},
    {"a &&\n\nb", "(and (simple 'a') (simple 'b'))\n"},
    {"a & b", "(seq (simple& 'a') (simple 'b'))\n"},
    {"a | b &", "(pipe& (simple 'a') (simple 'b'))\n"},
    {"a; b &", "(seq (simple 'a') (simple& 'b'))\n"},
    {"a && b & c; d &", "(seq (seq (async (and (simple 'a') (simple 'b'))) (simple 'c')) (simple& 'd'))\n"},
    {"(a) & (b) &", "(seq (async (sub (simple 'a'))) (async (sub (simple 'b'))))\n"},
    {"a | b | c", "(pipe (simple 'a') (simple 'b') (simple 'c'))\n"},
    {"(a) &", "(async (sub (simple 'a')))\n"},
    {"{ a; } > f &", "(async (simple 'a') 1>'f')\n"},
    {"{ a; } &", "(simple& 'a')\n"},
    {"{ a; b; } &", "(async (seq (simple 'a') (simple 'b')))\n"},
    {"if a; then b; fi &", "(async (if (simple 'a') (simple 'b') null))\n"},
    {"{ } &", "(async null)\n"},
    {"! a | b", "(not (pipe (simple 'a') (simple 'b')))\n"},
    {"! ! a", "error: Syntax error: \"!\" unexpected\n"},
    {"a;", "(simple 'a')\n"},
    // compound commands
    {"if a; then b; elif c; then d; else e; fi",
     "(if (simple 'a') (simple 'b') (if (simple 'c') (simple 'd') (simple 'e')))\n"},
    {"if then fi", "(if null null null)\n"},
    {"while a; do b; done", "(while (simple 'a') (simple 'b'))\n"},
    {"until a\ndo b\ndone", "(until (simple 'a') (simple 'b'))\n"},
    {"for i in a b c; do echo $i; done", "(for i 'a' 'b' 'c' (simple 'echo' '\\P01i='))\n"},
    {"for i in a do; do x; done", "(for i 'a' 'do' (simple 'x'))\n"},
    {"for i do echo $i; done", "(for i '\\P41@=' (simple 'echo' '\\P01i='))\n"},
    {"for i\ndo x; done", "(for i '\\P41@=' (simple 'x'))\n"},
    {"for i in a b; { x; }", "(for i 'a' 'b' (simple 'x'))\n"},
    {"case x in a|b) c;; d) e\nesac", "(case 'x' ['a' 'b' (simple 'c')] ['d' (simple 'e')])\n"},
    {"case x\nin\n a) ;; esac", "(case 'x' ['a' null])\n"},
    {"case x in esac", "(case 'x')\n"},
    {"f() { a; }", "(func 'f' (simple 'a'))\n"},
    {"f()\n(a)", "(func 'f' (sub (simple 'a')))\n"},
    {"f() g() a", "(func 'f' (func 'g' (simple 'a')))\n"},
    {"{ }", "null\n"},
    {"( )", "(sub null)\n"},
    {"{ } >f", "(redir null 1>'f')\n"},
    {"(a) >f <g", "(sub (simple 'a') 1>'f' 0<'g')\n"},
    {"if a; then b; fi >f", "(redir (if (simple 'a') (simple 'b') null) 1>'f')\n"},
    {"{ a; } fi", "error: Syntax error: \"fi\" unexpected\n"},
    {"if a; then b; fi; fi", "(if (simple 'a') (simple 'b') null)\nerror: Syntax error: \"fi\" unexpected\n"},
    {"echo if then", "(simple 'echo' 'if' 'then')\n"},
    {"\"if\" a", "(simple 'if' 'a')\n"},
    // redirections
    {"a 2>f", "(simple 'a' 2>'f')\n"},
    {"a 2 >f", "(simple 'a' '2' 1>'f')\n"},
    {"a \"2\">f", "(simple 'a' '2' 1>'f')\n"},
    {"a 12>f 10<>g 007<h 99999999999>i", "(simple 'a' 12>'f' 10<>'g' 7<'h' 2147483647>'i')\n"},
    {"a 1\\2>f \"12\">g", "(simple 'a' '12' '12' 1>'f' 1>'g')\n"},
    {"a >&12 10<&- 3>&010 4<&99999999999", "(simple 'a' 1>&12 10<&-1 3>&10 4<&2147483647)\n"},
    {"a >>f <g 3<h", "(simple 'a' 1>>'f' 0<'g' 3<'h')\n"},
    {"a >|f 2>|g|b", "(pipe (simple 'a' 1>|'f' 2>|'g') (simple 'b'))\n"},
    {"a <>f 3<>g 1<>h<i", "(simple 'a' 0<>'f' 3<>'g' 1<>'h' 0<'i')\n"},
    {"a <> f", "(simple 'a' 0<>'f')\n"},
    {"a < >f", "error: Syntax error: redirection unexpected\n"},
    {"a >&2 <&- 5>&1", "(simple 'a' 1>&2 0<&-1 5>&1)\n"},
    {">f\n", "(simple 1>'f')\n"},
    {">f a b", "(simple 'a' 'b' 1>'f')\n"},
    {">f; <g && >h | >i", "(seq (simple 1>'f') (and (simple 0<'g') (pipe (simple 1>'h') (simple 1>'i'))))\n"},
    {">f", "(simple 1>'f')\n"},
    {"( >f ) & >g", "(seq (async (sub (simple 1>'f'))) (simple 1>'g'))\n"},
    // here-documents
    {"cat <<E\nx $y\nE\n", "(simple 'cat' 0<<x'x \\P41y=\n')\n"},
    {"cat <<'E'\nx $y *\nE\n", "(simple 'cat' 0<<'x $y *\n')\n"},
    {"cat <<E\\OF\nx\nEOF\n", "(simple 'cat' 0<<'x\n')\n"},
    {"cat <<-EOF\n\tx\n\t\ty\n\tEOF\n", "(simple 'cat' 0<<x'x\ny\n')\n"},
    {"cat <<A <<B\na\nA\nb\nB\n", "(simple 'cat' 0<<x'a\n' 0<<x'b\n')\n"},
    {"cat <<A; echo x\na\nA\necho y",
     "(seq (simple 'cat' 0<<x'a\n') (simple 'echo' 'x'))\n(simple 'echo' 'y')\n"},
    {"cat <<E\n\"q\" \\\" \\$ \\a *\nE\n", "(simple 'cat' 0<<x'\"q\" \\\" $ \\a \\L*\n')\n"},
    {"cat <<E\n$(echo a)\nE\n", "(simple 'cat' 0<<x'\\Q\n'{(simple 'echo' 'a')})\n"},
    {"cat <<E\nEE\nE", "(simple 'cat' 0<<x'EE\n')\n"},
    {"cat <<E\nno end", "(simple 'cat' 0<<x'no end')\n"},
    {"cat <<E\nEx", "(simple 'cat' 0<<x'Ex')\n"},
    {"cat <<E\nE", "(simple 'cat' 0<<x'')\n"},
    {"cat <<EOF\nEO", "(simple 'cat' 0<<x'EO')\n"},
    {"cat <<E", "(simple 'cat' 0<<x'')\n"},
    {"cat <<E;", "(simple 'cat' 0<<x'')\n"},
    {"{ cat <<E; }", "(simple 'cat' 0<<x'')\n"},
    {"x $(cat <<E)\nbody\nE\n", "(simple 'x' '\\C'{(simple 'cat' 0<<x'body\n')})\n"},
    {"cat <<E; )", "error: Syntax error: \")\" unexpected\n"},
    {"cat <<EOF\nlong line that starts with E and is longer than eighty bytes xxxxxxxxxxxxxxxxxxx\nEOF\n",
     "(simple 'cat' 0<<x'long line that starts with E and is longer than eighty bytes "
     "xxxxxxxxxxxxxxxxxxx\n')\n"},
    {"cat <<E\nElong line that starts with the marker and is longer than eighty bytes xxxxxxxxxxx\nE\n",
     "(simple 'cat' 0<<x'Elong line that starts with the marker and is longer than eighty bytes "
     "xxxxxxxxxxx\n')\n"},
    // word encoding
    {"echo '*' * \\a \"\\a\" \\*", "(simple 'echo' '\\L*' '*' 'a' '\\a' '\\L*')\n"},
    {"echo \"${x:-a b}\"", "(simple 'echo' '\\P62x=a b\\E')\n"},
    {"echo ${x:-a b}", "(simple 'echo' '\\P22x=a b\\E')\n"},
    {"echo ${x+y} ${x?} ${x=z} ${x:=1}",
     "(simple 'echo' '\\P03x=y\\E' '\\P04x=\\E' '\\P05x=z\\E' '\\P25x=1\\E')\n"},
    {"echo $1 $10 ${1} $# $@ $- $? $$ $! $*",
     "(simple 'echo' '\\P011=' '\\P011=0' '\\P011=' '\\P01#=' '\\P01@=' '\\P01-=' '\\P01?=' '\\P01$=' "
     "'\\P01!=' '\\P01*=')\n"},
    {"echo $ $/ a$ \"$\"", "(simple 'echo' '$' '$/' 'a$' '$')\n"},
    {"echo $((1+$((2))))", "(simple 'echo' '\\A1+(2)\\Z')\n"},
    {"echo $(( (1+2)*$x ))", "(simple 'echo' '\\A (1+2)*\\P41x= \\Z')\n"},
    {"echo $(a) `b` \"$(c)\"",
     "(simple 'echo' '\\C'{(simple 'a')} '\\C'{(simple 'b')} '\\Q'{(simple 'c')})\n"},
    {"echo $(a $(b))", "(simple 'echo' '\\C'{(simple 'a' '\\C'{(simple 'b')})})\n"},
    {"echo x$(a)y$(b)z", "(simple 'echo' 'x\\Cy\\Cz'{(simple 'a')}{(simple 'b')})\n"},
    {"echo `echo \\$HOME \\\\x`", "(simple 'echo' '\\C'{(simple 'echo' '\\P01HOME=' 'x')})\n"},
    {"echo $()", "(simple 'echo' '\\C'{null})\n"},
    {"echo \"a\\\"b\" \"\\b\" \"*?\" 'x\ny'", "(simple 'echo' 'a\"b' '\\b' '\\L*\\L?' 'x\ny')\n"},
    {"echo \"\" ''", "(simple 'echo' '' '')\n"},
    {"echo \x83 '\x83'", "(simple 'echo' '\\L\\x83' '\\L\\x83')\n"},
    // $'...' stores its bytes as single quotes do; inside double quotes it is text.
    {"echo $'a\\tb' $'*\\x81' $'' $'a\\0b'c \"$'x'\" ${u-$'\\n'}",
     "(simple 'echo' 'a\\x09b' '\\L*\\L\\x81' '' 'ac' '$'x'' '\\P02u=\n\\E')\n"},
    {"$'if' $'2'>f", "(simple 'if' '2' 1>'f')\n"},
    {"echo a#b #c", "(simple 'echo' 'a#b')\n"},
    {"echo a\\\nb", "(simple 'echo' 'ab')\n"},
    {"x=1 y=$z cmd", "(simple 'x=1' 'y=\\P01z=' 'cmd')\n"},
    {"echo ~/a ~", "(simple 'echo' '~/a' '~')\n"},
    {"echo \"~/a\" \\~", "(simple 'echo' '\\L~\\L/a' '\\L~')\n"},
    {"echo ${x-}", "(simple 'echo' '\\P02x=\\E')\n"},
    {"echo ${x-${y-z}}", "(simple 'echo' '\\P02x=\\P02y=z\\E\\E')\n"},
    {"echo ${x-a}}", "(simple 'echo' '\\P02x=a\\E}')\n"},
    // the length and trim forms; a pattern inside double quotes or a here-document is read
    // as unquoted text with quotes of its own
    {"echo ${#x} ${#} ${##} ${#-} ${#*} ${#1} ${#-w} ${##a}",
     "(simple 'echo' '\\P06x=\\E' '\\P01#=' '\\P06#=\\E' '\\P06-=\\E' '\\P06*=\\E' '\\P061=\\E' "
     "'\\P02#=w\\E' "
     "'\\P09#=a\\E')\n"},
    {"echo ${x%a} ${x%%a} ${x#a} ${x##*} ${1%%$y}",
     "(simple 'echo' '\\P07x=a\\E' '\\P08x=a\\E' '\\P09x=a\\E' '\\P0ax=*\\E' '\\P081=\\P01y=\\E')\n"},
    {"echo \"${x%.*}\" \"${x#\"*\"}\" \"${x#'*'}\" \"${x%\\*}\" \"${#x}\"",
     "(simple 'echo' '\\P47x=.*\\E' '\\P49x=\\L*\\E' '\\P49x=\\L*\\E' '\\P47x=\\L*\\E' '\\P46x=\\E')\n"},
    {"echo \"${x%$y}\" \"${x%\"$y\"}\" \"a${x%}b}c*\" \"${x%\"}\"}\" \"${x-${y%*}*}\"",
     "(simple 'echo' '\\P47x=\\P01y=\\E' '\\P47x=\\P41y=\\E' 'a\\P47x=\\Eb}c\\L*' '\\P47x=}\\E' "
     "'\\P42x=\\P47y=*\\E\\L*\\E')\n"},
    {"echo $((${#x}+1)) ${x%$((2))}", "(simple 'echo' '\\A\\P46x=\\E+1\\Z' '\\P07x=\\A2\\Z\\E')\n"},
    // a positional parameter in braces takes every digit, leading zeros kept as written;
    // unbraced it is one digit
    {"echo ${10} \"${12:-x}\" ${#10} ${010%.c} $10 ${1}0 \"${#123}\"",
     "(simple 'echo' '\\P0110=' '\\P6212=x\\E' '\\P0610=\\E' '\\P07010=.c\\E' '\\P011=0' "
     "'\\P011=0' '\\P46123=\\E')\n"},
    {"cat <<E\n${x%'.c'} ${x%.*} \"${x#\"*\"}\" *\nE\n",
     "(simple 'cat' 0<<x'\\P47x=.c\\E \\P47x=.*\\E \"\\P49x=\\L*\\E\" \\L*\n')\n"},
    // '!' before any pipeline of an and-or list; '(' before a case pattern list
    {"a && ! b || ! c", "(or (and (simple 'a') (not (simple 'b'))) (not (simple 'c')))\n"},
    {"while ! a; do b; done", "(while (not (simple 'a')) (simple 'b'))\n"},
    {"case x in (a|b) c;; (esac) d;; esac", "(case 'x' ['a' 'b' (simple 'c')] ['esac' (simple 'd')])\n"},
    // a descriptor given by an expansion
    {"a >&$fd 3<&\"$x\" 2>&1", "(simple 'a' 1>&'\\P01fd=' 3<&'\\P41x=' 2>&1)\n"},
};

// Digits count as a descriptor only when unquoted and directly before the operator: "a 2>f"
// redirects 2, but "a 2 >f" passes the word 2 and redirects 1. Numbers too large for an int stop
// at 2147483647.
TEST(parser, trees) {
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each failing input by its
    // text.
    for (const parsecase& c : treecases)
        EXPECT_EQ(parseall(c.input), c.tree) << "input: " << c.input;
}

// The "(expecting ...)" part is present when the parser wanted one particular token at that point.
// A case has a tree before its error only if the command was finished: "a ;;" fails inside the
// first command, while "a; )" returns a first.
const parsecase errorcases[] = {
    {"a && ! ! b", "error: Syntax error: \"!\" unexpected\n"},
    {"echo (a)", "error: Syntax error: word unexpected (expecting \")\")\n"},
    {"if a; then b", "error: Syntax error: end of file unexpected (expecting \"fi\")\n"},
    {"while a; b; done", "error: Syntax error: \"done\" unexpected (expecting \"do\")\n"},
    {"for 1 in a; do b; done", "error: Syntax error: Bad for loop variable\n"},
    {"for \"i\" in a; do b; done", "error: Syntax error: Bad for loop variable\n"},
    {"for i in a b )", "error: Syntax error: \")\" unexpected\n"},
    {"for i in a; x; done", "error: Syntax error: word unexpected\n"},
    {"case x y", "error: Syntax error: expecting \"in\"\n"},
    {"case x in a b) ;; esac", "error: Syntax error: word unexpected (expecting \")\")\n"},
    {"case x in a) b ) esac", "error: Syntax error: \")\" unexpected (expecting \";;\")\n"},
    {"case x in a) b;; ( ) d;; esac", "error: Syntax error: \")\" unexpected (expecting word)\n"},
    {"case x in a|) b;; esac", "error: Syntax error: \")\" unexpected (expecting word)\n"},
    {"case ; in", "error: Syntax error: \";\" unexpected (expecting word)\n"},
    {"cat <<$x\n", "error: Syntax error: Illegal eof marker for << redirection\n"},
    {"cat <<''\n", "error: Syntax error: Illegal eof marker for << redirection\n"},
    {"a >&x", "error: Syntax error: Bad fd number\n"},
    {"a <&1x", "error: Syntax error: Bad fd number\n"},
    {"a >", "error: Syntax error: end of file unexpected\n"},
    {"a > ;", "error: Syntax error: \";\" unexpected\n"},
    {"echo ${", "error: Syntax error: Bad substitution\n"},
    {"echo ${10a}", "error: Syntax error: Bad substitution\n"},
    {"echo ${#1x}", "error: Syntax error: Bad substitution\n"},
    {"echo ${x:%y}", "error: Syntax error: Bad substitution\n"},
    {"echo ${x:#y}", "error: Syntax error: Bad substitution\n"},
    {"echo ${#x-y}", "error: Syntax error: Bad substitution\n"},
    {"echo ${1:%y}", "error: Syntax error: Bad substitution\n"},
    {"echo \"${x%\"a}\"", "error: Syntax error: Missing '}'\n"},
    {"echo ${x-a", "error: Syntax error: Missing '}'\n"},
    {"echo $((1+2", "error: Syntax error: Missing '))'\n"},
    {"echo 'abc", "error: Syntax error: Unterminated quoted string\n"},
    {"echo \"abc", "error: Syntax error: Unterminated quoted string\n"},
    {"echo $'abc\\'", "error: Syntax error: Unterminated quoted string\n"},
    {"echo `abc", "error: Syntax error: Missing '`'\n"},
    {"echo $(a", "error: Syntax error: end of file unexpected (expecting \")\")\n"},
    {"echo `a )`", "error: Syntax error: \")\" unexpected\n"},
    {"a | ", "error: Syntax error: end of file unexpected\n"},
    {")", "error: Syntax error: \")\" unexpected\n"},
    {"a ;;", "error: Syntax error: \";;\" unexpected\n"},
    {"a; )", "(simple 'a')\nerror: Syntax error: \")\" unexpected\n"},
};

TEST(parser, syntaxerrors) {
    for (const parsecase& c : errorcases)
        EXPECT_EQ(parseall(c.input), c.tree) << "input: " << c.input;
}

TEST(parser, errorprefixnamesscriptandline) {
    EXPECT_EQ(parseall("a\nb\nif x; then\nfi ;;", "s"),
              "(simple 'a')\n(simple 'b')\nerror: s: 4: Syntax error: \";;\" unexpected\n");
    EXPECT_EQ(parseall("a\necho ${x-a b\n", "s"), "(simple 'a')\nerror: s: 2: Syntax error: Missing '}'\n");
    // An unterminated quoted word is reported at the line where it began.
    EXPECT_EQ(parseall("\necho \"a\nb\nc", "s"),
              "null\nerror: s: 2: Syntax error: Unterminated quoted string\n");
    EXPECT_EQ(parseall("a\\\nb\\\n;;", "s"), "error: s: 3: Syntax error: \";;\" unexpected\n");
}

// Each command records the line of its source on which it starts: its first word or
// redirection, past continued lines, quoted newlines, here-document bodies and the lines
// of a command substitution, which counts the lines of the text around it.
const parsecase linecases[] = {
    {"a\nb; c\n\nd", "(simple@1 'a')\n(seq (simple@2 'b') (simple@2 'c'))\nnull\n(simple@4 'd')\n"},
    {"echo a \\\n b\necho \"x\ny\" z\n>f \\\nc", "(simple@1 'echo' 'a' 'b')\n(simple@3 'echo' 'x\ny' 'z')\n"
                                                 "(simple@5 'c' 1>'f')\n"},
    {"a &&\n\nb |\nc", "(and (simple@1 'a') (pipe (simple@3 'b') (simple@4 'c')))\n"},
    {"cat <<E; d\nbody\nE\ne", "(seq (simple@1 'cat' 0<<x'body\n') (simple@1 'd'))\n(simple@4 'e')\n"},
    {"a $(\nb\n) `c\nd`\ne",
     "(simple@1 'a' '\\C'{(simple@2 'b')} '\\C'{(seq (simple@3 'c') (simple@4 'd'))})\n"
     "(simple@5 'e')\n"},
    {"for i in a\ndo b\ndone >f\ncase x in\n*) c;;\nesac\n(\nd\n) >g",
     "(redir@1 (for@1 i 'a' (simple@2 'b')) 1>'f')\n(case@4 'x' ['*' (simple@5 'c')])\n"
     "(sub@7 (simple@8 'd') 1>'g')\n"},
    {"\n\n{ a\n} >f &", "null\nnull\n(async@3 (simple@3 'a') 1>'f')\n"},
    {"f() {\n  a\n  b\n}\nf", "(func 'f' (seq (simple@2 'a') (simple@3 'b')))\n(simple@5 'f')\n"},
};

TEST(parser, commandsrecordtheirstartline) {
    // showlines is global, so it must be off again before another test compares trees without line
    // numbers. EXPECT_EQ matters here, as a failing ASSERT_EQ would return from the loop and leave
    // it set.
    showlines = true;
    for (const parsecase& c : linecases)
        EXPECT_EQ(parseall(c.input), c.tree) << "input: " << c.input;
    showlines = false;
}

// The limit itself is not fixed by this test. It only has to lie above 200 nested subshells and
// below the 2000 and 5000 levels tried further down, which must end in a syntax error and not
// exhaust the call stack.
TEST(parser, deepnestingisasyntaxerror) {
    std::string ok, deep;
    for (int i = 0; i < 200; i++)
        ok += "(";
    ok += "a";
    for (int i = 0; i < 200; i++)
        ok += ")";
    // Ten characters cover exactly two levels of "(sub ", enough to tell a tree from a result
    // starting with "error: ".
    EXPECT_EQ(parseall(ok.c_str()).substr(0, 10), "(sub (sub ");

    // Each opener reaches the nesting by a different construct, so the depth has to be counted in
    // all of them, including a command substitution inside a word.
    const char* openers[] = {"(", "{ ", "if ", "$(", "while "};
    for (const char* opener : openers) {
        deep.clear();
        for (int i = 0; i < 5000; i++)
            deep += opener;
        EXPECT_EQ(parseall(deep.c_str()), "error: Syntax error: Nesting too deep\n") << opener;
    }
    deep.clear();
    // A function body can itself be a definition, so "f() f() f() ..." nests without any bracket
    // that stays open.
    for (int i = 0; i < 2000; i++)
        deep += "f() ";
    EXPECT_EQ(parseall(deep.c_str()), "error: Syntax error: Nesting too deep\n");
    // After the error the parser starts clean.
    EXPECT_EQ(parseall("a"), "(simple 'a')\n");
}

// parseall recovers as the evaluator does after eval; the parser must not carry anything
// of the abandoned command into the next parse.
TEST(parser, abandonedparseleavesnothingbehind) {
    // These stop the parser in different states: a here-document still waiting for its body, two
    // of them plus an open substitution, an open backquote, a half-read if, and a "!" with no
    // command after it.
    const char* bad[] = {"cat <<E; )", "cat <<E <<F $(", "echo `a", "if a; then", "a | !"};
    for (const char* b : bad) {
        // ASSERT is used because the checks below say something only if the parse was really
        // abandoned.
        ASSERT_EQ(parseall(b).substr(0, 7), "error: ") << b;
        // A here-document left in the queue would make the next parse take lines as its body. The
        // follow-up input has a line "E" for this reason: a stale <<E would swallow it as the end
        // marker, while a clean parser returns it as a command.
        EXPECT_EQ(heredocqueue, nullptr);
        EXPECT_EQ(tokenpushed, 0);
        EXPECT_EQ(kwdmode, 0);
        EXPECT_EQ(parsedepth, 0);
        EXPECT_EQ(parseall("echo a\nE\n"), "(simple 'echo' 'a')\n(simple 'E')\n") << b;
    }
}

TEST(parser, longwordsandmanycommands) {
    // One word of 30000 characters, built from 3000 pieces of ten, has to grow while it is being
    // read and still come out whole.
    std::string text;
    for (int i = 0; i < 3000; i++)
        text += "abcdefghij";
    std::string tree = parseall(("echo " + text).c_str());
    EXPECT_EQ(tree, "(simple 'echo' '" + text + "')\n");

    std::string script, expect;
    // All 2000 commands are parsed under the single stack mark of one parseall call. Each has a
    // number, a quoted parameter and a substitution, so a word or tree overwritten by a later one
    // shows up in the comparison.
    for (int i = 0; i < 2000; i++) {
        script += "echo " + std::to_string(i) + " \"$x\" $(y)\n";
        expect += "(simple 'echo' '" + std::to_string(i) + "' '\\P41x=' '\\C'{(simple 'y')})\n";
    }
    EXPECT_EQ(parseall(script.c_str()), expect);
}

// An alias is not substituted again within its own value, which is what ends the loops set up
// here. "ll x" becomes "ls -l x", then ls becomes "ls -F", and the ls inside that value stays,
// giving 'ls' '-F' '-l' 'x'.
TEST(parser, aliasesincommandposition) {
    definealias("ll", "ls -l");
    definealias("ls", "ls -F");
    // These two name each other: a turns into b, b into a, and that a is kept because its own
    // substitution is still in progress.
    definealias("a", "b");
    definealias("b", "a");
    definealias("loop", "echo x; loop");
    EXPECT_EQ(parseall("ll x"), "(simple 'ls' '-F' '-l' 'x')\n");
    // Only a word in command position is looked up, so ll as an argument is unchanged; the next
    // check shows that quoting any part of the word has the same effect.
    EXPECT_EQ(parseall("echo ll"), "(simple 'echo' 'll')\n");
    EXPECT_EQ(parseall("\\ll; 'll'"), "(seq (simple 'll') (simple 'll'))\n");
    EXPECT_EQ(parseall("a"), "(simple 'a')\n");
    EXPECT_EQ(parseall("x && ll | ll"),
              "(and (simple 'x') (pipe (simple 'ls' '-F' '-l') (simple 'ls' '-F' '-l')))\n");
    EXPECT_EQ(parseall("loop"), "(seq (simple 'echo' 'x') (simple 'loop'))\n");
    EXPECT_EQ(parseall("if ll; then ll; fi"), "(if (simple 'ls' '-F' '-l') (simple 'ls' '-F' '-l') null)\n");
    definealias("two", "ll; ll");
    EXPECT_EQ(parseall("two"), "(seq (simple 'ls' '-F' '-l') (simple 'ls' '-F' '-l'))\n");
    definealias("two", "ll; ll");   // replaced: no trailing blank after the last ll
    // The second "two" has to be expanded as well, although the first use ended just before the
    // semicolon. If the alias still counted as in use there, the last word would stay 'two'
    // instead of giving another pair of ls commands.
    EXPECT_EQ(parseall("two;two"), "(seq (seq (seq (simple 'ls' '-F' '-l') (simple 'ls' '-F' '-l')) "
                                   "(simple 'ls' '-F' '-l')) (simple 'ls' '-F' '-l'))\n");
    // Replaced values have no trailing blank, so a word can end exactly at the end of the
    // value; the substitution still happens once per use.
    const char* replaced[][2] = {{"ls", "ls"}, {"e", "echo x; e"}, {"p", "q"}, {"q", "p"}, {"r", "r r"}};
    for (auto& a : replaced) {
        // Defining the name twice makes the second call a replacement, the case these checks are
        // about.
        definealias(a[0], "old");
        definealias(a[0], a[1]);
    }
    // The value "ls" ends exactly where the word does, so the character that ends the word is the
    // newline of the outer text. The inner ls must still count as coming from the alias, and the
    // ls on the next line must be free to expand again.
    EXPECT_EQ(parseall("ls\nls"), "(simple 'ls')\n(simple 'ls')\n");
    EXPECT_EQ(parseall("e"), "(seq (simple 'echo' 'x') (simple 'e'))\n");
    EXPECT_EQ(parseall("p; q"), "(seq (simple 'p') (simple 'q'))\n");
    // The first r of the value is held back by the rule against repeated substitution, the second
    // because it is an argument.
    EXPECT_EQ(parseall("r"), "(simple 'r' 'r')\n");
    // The alias table is shared by the whole program, so entries left in it would change how later
    // tests parse; the loop then checks that each bucket is empty.
    removeallaliases();
    for (int i = 0; i < ALIASBUCKETS; i++)
        EXPECT_EQ(aliastable[i], nullptr);
}

TEST(parser, syntaxtables) {
    // One spot check per class and table; the whole table is exercised by the tree cases.
    EXPECT_EQ(charclass(basicsyntax, INPUTEOF), SYNEOF);
    // 0x81 and 0x87 are classed as control and their neighbours 0x80 and 0x88 as word characters,
    // which pins both edges of the range. The cast to signed char matters, as the classes are
    // looked up by the signed value: 0x81 becomes -127.
    EXPECT_EQ(charclass(basicsyntax, static_cast<signed char>(0x81)), SYNCTL);
    EXPECT_EQ(charclass(arisyntax, static_cast<signed char>(0x87)), SYNCTL);
    EXPECT_EQ(charclass(basicsyntax, static_cast<signed char>(0x80)), SYNWORD);
    EXPECT_EQ(charclass(basicsyntax, static_cast<signed char>(0x88)), SYNWORD);
    EXPECT_EQ(charclass(basicsyntax, ' '), SYNDELIM);
    EXPECT_EQ(charclass(dquotesyntax, ' '), SYNWORD);
    // Inside double quotes a star needs a literal mark to keep it from acting as a pattern, hence
    // the \L* in the trees. In arithmetic it is just an operator character, so it is an ordinary
    // word character there.
    EXPECT_EQ(charclass(dquotesyntax, '*'), SYNCTL);
    EXPECT_EQ(charclass(squotesyntax, '~'), SYNCTL);
    EXPECT_EQ(charclass(arisyntax, '*'), SYNWORD);
    EXPECT_EQ(charclass(squotesyntax, '$'), SYNWORD);
    // Brackets have their own class in arithmetic, where nested ones must be told from the closing
    // pair, as in $(( (1+2)*$x )). In plain text the same character ends a word.
    EXPECT_EQ(charclass(arisyntax, '('), SYNLPAREN);
    EXPECT_EQ(charclass(basicsyntax, '('), SYNDELIM);
    EXPECT_EQ(charclass(dquotesyntax, '}'), SYNENDPARAM);
    EXPECT_EQ(charclass(squotesyntax, '}'), SYNWORD);
    EXPECT_EQ(charclass(squotesyntax, '\''), SYNENDQUOTE);
    EXPECT_EQ(charclass(arisyntax, '"'), SYNDQUOTE);
    EXPECT_EQ(chartype['_' + CHARBASE], CHUNDER);
    EXPECT_EQ(chartype['@' + CHARBASE], CHSPECIAL);
    EXPECT_EQ(chartype['%' + CHARBASE], 0);
    EXPECT_EQ(isvalidname("_a1"), 1);
    EXPECT_EQ(isvalidname("1a"), 0);
    EXPECT_EQ(isvalidname(""), 0);
    EXPECT_EQ(isvalidname("a-b"), 0);
    // The byte after the literal mark has the value of a parameter start but is only escaped text,
    // so the word is plain. In the next array the same byte stands without the mark and begins a
    // real expansion, so that word is not.
    const char plain[] = {'a', static_cast<char>(CTLLIT), static_cast<char>(CTLPARAM), 0};
    const char subst[] = {'a', static_cast<char>(CTLPARAM), 1, 'x', '=', 0};
    EXPECT_EQ(isplainword(plain), 1);
    EXPECT_EQ(isplainword(subst), 0);
    // The names of operators include their quotes, as they go straight into messages such as '";"
    // unexpected', while "end of file" has none.
    EXPECT_STREQ(tokennames[TSEMICOLON], "\";\"");
    EXPECT_STREQ(tokennames[TENDOFFILE], "end of file");
    // A command list stops before esac, but "!" can begin a command and so must not end the list.
    EXPECT_TRUE(tokenendslist[TESAC]);
    EXPECT_FALSE(tokenendslist[TNOT]);
}

// Every node, link and string reachable from n lies in [lo, hi).
void checkinside(const cmdnode* n, const char* lo, const char* hi, int& count);

// For pointers that must be present: null lies outside the range and fails. The count lets the
// caller check that the walk really reached a large number of objects.
void checkptr(const void* p, const char* lo, const char* hi, int& count) {
    const char* c = static_cast<const char*>(p);
    EXPECT_TRUE(c >= lo && c < hi);
    count++;
}

// The list cells are checked as well as the trees, since the copy has to hold both. A cell may
// have a null tree, as "$()" produces, and checkinside accepts that.
void checklist(const treelist* l, const char* lo, const char* hi, int& count) {
    for (; l; l = l->next) {
        checkptr(l, lo, hi, count);
        checkinside(l->tree, lo, hi, count);
    }
}

void checkinside(const cmdnode* n, const char* lo, const char* hi, int& count) {
    // Null is a valid child, for instance a missing else part or the end of a chain, and is not
    // counted.
    if (n == nullptr) return;
    checkptr(n, lo, hi, count);
    switch (n->kind) {
    case NSEQ:
    case NANDIF:
    case NORIF:
    case NWHILE:
    case NUNTIL:
        checkinside(n->npair.left, lo, hi, count);
        checkinside(n->npair.right, lo, hi, count);
        break;
    case NSIMPLE:
        checkinside(n->nsimple.args, lo, hi, count);
        checkinside(n->nsimple.redirs, lo, hi, count);
        break;
    case NPIPELINE: checklist(n->npipe.cmds, lo, hi, count); break;
    case NREDIRECTED:
    case NASYNC:
    case NSUBSHELL:
        checkinside(n->nredir.body, lo, hi, count);
        checkinside(n->nredir.redirs, lo, hi, count);
        break;
    case NIF:
        checkinside(n->nif.cond, lo, hi, count);
        checkinside(n->nif.thenpart, lo, hi, count);
        checkinside(n->nif.elsepart, lo, hi, count);
        break;
    case NFOR:
        checkptr(n->nfor.var, lo, hi, count);
        checkinside(n->nfor.words, lo, hi, count);
        checkinside(n->nfor.body, lo, hi, count);
        break;
    case NCASE:
        checkinside(n->ncase.subject, lo, hi, count);
        checkinside(n->ncase.items, lo, hi, count);
        break;
    case NCASEITEM:
        checkinside(n->ncaseitem.patterns, lo, hi, count);
        checkinside(n->ncaseitem.body, lo, hi, count);
        checkinside(n->ncaseitem.next, lo, hi, count);
        break;
    // A function definition is walked through the nword fields, though render reads it as
    // nfuncdef.name and nfuncdef.body, so this case depends on the two structs sharing their
    // layout.
    case NWORD:
    case NFUNCDEF:
        checkptr(n->nword.text, lo, hi, count);
        checklist(n->nword.cmdsubs, lo, hi, count);
        checkinside(n->nword.next, lo, hi, count);
        break;
    case NTOFILE:
    case NFROMFILE:
    case NAPPENDFILE:
    case NCLOBBER:
    case NRDWR:
        // A copied redirection must start without an expanded name; a pointer here would be one
        // that the walk does not follow or check.
        EXPECT_EQ(n->nfile.expanded, nullptr);
        checkinside(n->nfile.target, lo, hi, count);
        checkinside(n->nfile.next, lo, hi, count);
        break;
    case NDUPOUT:
    case NDUPIN:
        checkinside(n->ndup.target, lo, hi, count);
        checkinside(n->ndup.next, lo, hi, count);
        break;
    case NHEREDOC:
    case NHEREDOCX:
        checkinside(n->nhere.body, lo, hi, count);
        checkinside(n->nhere.next, lo, hi, count);
        break;
    case NNEGATE: checkinside(n->nnot.body, lo, hi, count); break;
    // A kind without a case fails the test, so a node type added later cannot slip past the
    // pointer check.
    default: ADD_FAILURE() << "kind " << n->kind;
    }
}

// The source mixes loops, a case, an inner definition, nested substitutions and both sorts of
// here-document, because the size of the block has to be right for each kind of node and string in
// it.
TEST(copy, functionbodyfillsoneblockexactly) {
    const char* text =
        "f() {\n"
        "  x=$(echo `date` \"$(pwd)\") y=${z:-$(a)} >out 2>>err <in 3>&- <&4 5<>rw 12>&10\n"
        "  cat <<E <<'Q'\nbody $x $(b)\nE\nraw $y\nQ\n"
        "  case $1 in a|b) for i in 1 2; do ! echo $i | wc; done;; *) while c; do d && e || g; done\n"
        "  esac\n"
        "  inner() { if p; then q; elif r; then s; else (t) & fi; }\n"
        "  until u; do v; done >log &\n"
        "  echo $((1 + $(n))) 'lit*'\n"
        "  echo ${#x} \"${1%%.*}\" ${x#$(m)} >&$fd\n"
        "  echo ${10} ${#12} ${011:-d}\n"
        "}\n";
    // These are declared outside the block because they must outlive the stack mark: the copy is
    // examined again once the parsed tree has been released.
    cmdnode* copy;
    std::string original;
    {
        stackmarkguard mark;
        char* input = dupstring(text);
        useinputstring(input, 1);
        cmdnode* def = parsecmd(0);
        popinputsrc();
        // The input is freed while the tree is still to be rendered and copied, so the words of
        // the tree must not point into it.
        free(input);
        ASSERT_NE(def, nullptr);
        ASSERT_EQ(def->kind, NFUNCDEF);
        showlines = true;   // the copy keeps the lines the commands started on
        original = render(def->nfuncdef.body);
        copy = copyfunctree(def->nfuncdef.body);
        ASSERT_NE(copy, nullptr);
        // The block is laid out with treeblocksize bytes of nodes first and treestrsize bytes of
        // strings after them. treeblock and treestrs are the positions reached by the copy, so
        // comparing them with the two ends shows that the computed sizes match what was written;
        // too small a node area would run into the strings.
        const char* block = reinterpret_cast<const char*>(copy);
        EXPECT_EQ(treeblock, block + treeblocksize);                // node area used up
        EXPECT_EQ(treestrs, block + treeblocksize + treestrsize);   // last string ends the block
        EXPECT_EQ(treestrs[-1], '\0');
        int count = 0;
        checkinside(copy, block, block + treeblocksize + treestrsize, count);
        // Guards against a walk that passes because it stopped early and saw next to nothing.
        EXPECT_GT(count, 100);
        EXPECT_EQ(render(copy), original);
    }
    // The tree it was made from is gone; overwrite its memory with another parse.
    EXPECT_NE(parseall("a b c d e f g h i j k l m n o p q r s t u v w x y z"), "");
    // The same text must come out after the old memory has been reused, which would fail if the
    // copy still pointed into the parsed tree.
    EXPECT_EQ(render(copy), original);
    EXPECT_NE(original.find("<<x'body \\P41x= \\Q\n'{(simple@4 'b')}"), std::string::npos);
    EXPECT_NE(original.find("(func 'inner' (if"), std::string::npos);
    // The digits after the flag byte are the parameter number as written: ${10} is flag 01 with
    // name 10, ${#12} is flag 06 with name 12, and ${011:-d} is flag 22 with name 011.
    EXPECT_NE(original.find("'\\P0110=' '\\P0612=\\E' '\\P22011=d\\E'"), std::string::npos);
    EXPECT_NE(original.find("'\\P06x=\\E' '\\P481=.*\\E' '\\P09x=\\C\\E'{(simple@13 'm')} 1>&'\\P01fd='"),
              std::string::npos);
    EXPECT_NE(original.find("(case@8 '\\P011=' ['a' 'b' (for@8 i"), std::string::npos);
    EXPECT_NE(original.find("(async@11 (until (simple@11 'u')"), std::string::npos);
    EXPECT_NE(original.find("(async@0 (sub@10 (simple@10 't')))"), std::string::npos);
    showlines = false;
    // The copy belongs to the caller, and being one block it is released as a whole by this single
    // call.
    freefunctree(copy);
}

// A body such as "{ }" parses to null, so both the copy and the release have to accept null as an
// ordinary value.
TEST(copy, nullbodygivesnull) {
    EXPECT_EQ(copyfunctree(nullptr), nullptr);
    freefunctree(nullptr);
}

}   // namespace
