// setumask.cpp — parsing of octal and symbolic file modes, and applying them to a mode.
#include "umask.h"

#include <cstdlib>
#include <sys/stat.h>

// Turns mode text into a list of modecmd steps and runs that list over a mode value. parsemode
// hands text that starts with a digit to parseoctal and reads anything else as comma-separated
// symbolic clauses; both gather their steps in a modesteps, whose array passes to the caller.
// Parsing is all or nothing: a bad character or a failed allocation gives null and leaves no list
// behind. applymode then takes the steps in order until the one whose op is 0, each changing the
// result the earlier ones left.
static constexpr mode_t USERBITS = 0700;
static constexpr mode_t GROUPBITS = 070;
static constexpr mode_t OTHERBITS = 07;
static constexpr mode_t READBITS = 0444;
static constexpr mode_t WRITEBITS = 0222;
static constexpr mode_t EXECBITS = 0111;

// A growing heap list of steps; freed by the caller of parsemode (or here on failure).
struct modesteps {
    modecmd* steps = nullptr;
    int count = 0;
    int room = 0;

    bool add(char op, unsigned char target, mode_t bits) {
        if (count + 1 >= room) {   // keep one slot for the terminating step
            // The first call gets 8 slots, which hold 7 steps and the end step; adding an eighth
            // step grows the array to 12. A failed realloc leaves the old array in steps for
            // fail() to free.
            int newroom = room == 0 ? 8 : room + 4;
            void* p = realloc(steps, sizeof(modecmd) * newroom);
            if (p == nullptr) return false;
            steps = static_cast<modecmd*>(p);
            room = newroom;
        }
        steps[count].op = op;
        steps[count].target = target;
        steps[count].bits = static_cast<uint32_t>(bits);
        count++;
        // Each add writes a fresh end step, which the next add overwrites, so the list is complete
        // after every successful call.
        steps[count].op = 0;
        steps[count].target = 0;
        steps[count].bits = 0;
        return true;
    }
    modecmd* fail() {
        free(steps);
        steps = nullptr;
        return nullptr;
    }
};

static mode_t currentmask() {
    // umask can only be read by setting it, so the mask is 0 until the second call puts it back.
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

static unsigned char classtargets(mode_t who) {
    unsigned char t = 0;
    if (who & USERBITS) t |= MODETUSER;
    if (who & GROUPBITS) t |= MODETGROUP;
    if (who & OTHERBITS) t |= MODETOTHER;
    return t;
}

static modecmd* parseoctal(const char* text) {
    mode_t value = 0;
    for (const char* p = text; *p; p++) {
        if (*p < '0' || *p > '7') return nullptr;
        value = value * 8 + (*p - '0');
        // Testing after each digit also keeps value from overflowing on long input. 1777 fails at
        // its last digit, since 01000 lies outside MODEALLBITS.
        if (value & ~MODEALLBITS) return nullptr;
    }
    modesteps list;
    // Clearing first makes the number replace these bits instead of adding to them.
    if (!list.add('-', 0, MODEALLBITS) || !list.add('+', 0, value)) return list.fail();
    return list.steps;
}

modecmd* parsemode(const char* text) {
    if (text == nullptr || *text == '\0') return nullptr;
    if (*text >= '0' && *text <= '9') return parseoctal(text);

    modesteps list;
    const char* p = text;
    for (;;) {
        // Classes of the clause; none named means what the current mask lets through.
        mode_t who = 0;
        for (;; p++) {
            if (*p == 'u')
                who |= USERBITS;
            else if (*p == 'g')
                who |= GROUPBITS;
            else if (*p == 'o')
                who |= OTHERBITS;
            else if (*p == 'a')
                who |= MODEALLBITS;
            else
                break;
        }
        // With a mask of 022 this gives 06755, so "+w" adds just 0200.
        if (who == 0) who = ~currentmask() & MODEALLBITS;

        if (*p != '+' && *p != '-' && *p != '=') return list.fail();
        // Operators in a row share one class set, so "u=r+w" is a single clause.
        while (*p == '+' || *p == '-' || *p == '=') {
            char op = *p++;
            if (*p == 'u' || *p == 'g' || *p == 'o') {
                // Copy of one class's permissions into the selected classes.
                unsigned char target = classtargets(who);
                // '=' clears the selected bits; the copy step itself clears the permission
                // bits after reading its source, so only the set-id bits are cleared here.
                if (op == '=' && (who & ~0777) && !list.add('-', 0, who & ~0777)) return list.fail();
                if (op == '+')
                    target |= MODETSET;
                else if (op == '-')
                    target |= MODETCLEAR;
                else
                    target |= MODETCLEAR | MODETSET;
                if (!list.add(*p, target, who)) return list.fail();
                p++;
                continue;
            }
            mode_t perm = 0;
            bool condexec = false;
            for (;; p++) {
                if (*p == 'r')
                    perm |= READBITS;
                else if (*p == 'w')
                    perm |= WRITEBITS;
                else if (*p == 'x')
                    perm |= EXECBITS;
                else if (*p == 'X')
                    condexec = true;
                else
                    break;
            }
            perm &= who;
            if (op == '=') {
                if (!list.add('-', 0, who)) return list.fail();
                op = '+';
            }
            if (op == '-') {
                // Clearing execute bits that may be absent changes nothing, so X clears like x.
                if (condexec) perm |= EXECBITS & who;
                if (perm && !list.add('-', 0, perm)) return list.fail();
            } else {
                if (perm && !list.add('+', 0, perm)) return list.fail();
                // X waits for applymode, as its effect depends on the mode.
                if (condexec && !list.add('X', 0, EXECBITS & who)) return list.fail();
            }
        }
        if (*p == '\0') break;
        if (*p != ',') return list.fail();
        p++;
    }
    if (list.count == 0 && !list.add('+', 0, 0))   // "u=" style modes always leave a step list
        return list.fail();
    return list.steps;
}

mode_t applymode(const modecmd* list, mode_t mode) {
    mode_t result = mode;
    for (const modecmd* s = list; s->op != 0; s++) {
        mode_t bits = s->bits;
        switch (s->op) {
        case '+': result |= bits; break;
        case '-': result &= ~bits; break;
        case 'X':
            // This tests the mode passed in, not result: "a-x,a+X" turns a file's 0755 into 0644
            // and back into 0755.
            if (S_ISDIR(mode) || (mode & EXECBITS)) result |= bits;
            break;
        case 'u':
        case 'g':
        case 'o': {
            int srcshift = s->op == 'u' ? 6 : s->op == 'g' ? 3 : 0;
            // src is read before any target changes, so "u=u" keeps its bits. For "g=u" on 0754 it
            // is 7, and the result is 0774.
            mode_t src = (result >> srcshift) & 07;
            static const struct {
                unsigned char flag;
                int shift;
            } classes[] = {{MODETUSER, 6}, {MODETGROUP, 3}, {MODETOTHER, 0}};
            for (const auto& c : classes) {
                if (!(s->target & c.flag)) continue;
                if (s->target & MODETCLEAR) {
                    // '=' clears the whole class, '-' just the bits the source has: "o-g" on 0754
                    // takes 5 out of 4 and gives 0750.
                    mode_t clr = (s->target & MODETSET) ? 07 : src;
                    result &= ~((clr << c.shift) & bits);
                }
                if (s->target & MODETSET) result |= (src << c.shift) & bits;
            }
            break;
        }
        }
    }
    return result;
}
