// mscuistf.cpp — the package's dialog library: dialog templates, their texts,
// the help texts, and the dialog procedures that turn the user's answer into an
// event.
#include "mscuistf.h"

#include "internal.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

// Holds the wording of the dialogs and decides what a typed line means to each of them. finddialog
// hands out a template and dialogprocexports gives the procedures by name, so FDoDialogExt can
// pair a text with a procedure at run time. A procedure gets one answer in a dialogcall and sets
// event, text or help in it; when it sets none of these, the question is put again. Button words
// go through buttonanswer, which uses eventof to find the button and hasbutton to check that the
// template offers it.
static const dialogtemplate dialogs[] = {
    {100, "Welcome",
     "Welcome to the setup of the KRV Commands and Utilities (Zelnar): the POSIX shell sh\n"
     "and the commands, utilities and documents that come with it.\n"
     "Setup asks where to install the package, copies it there, saves the system's POSIX\n"
     "subsystem files before the package's own replace them, and records the install\n"
     "directory in the registry.",
     "continue cancel exit help", false, false},
    {200, "Exit Setup",
     "Setup has not finished. If you exit now, the package is not installed.\n"
     "Continue goes back to setup; exit leaves it.",
     "continue cancel exit help", false, false},
    {300, "Install Directory",
     "Setup installs the package into the directory below. Type another directory,\n"
     "with its drive letter, or accept the one shown.",
     "continue back cancel exit help", true, false},
    {400, "Setup Failed", "Setup could not finish the installation.\n${FailureText}", "continue cancel exit",
     false, false},
    {900, "Help", "", "continue", false, false},
    {1007, "Previous Installation",
     "The package is installed on this system already, in ${PreviousRoot}\n"
     "(its uninstall data is there, and the registry names it). Remove that installation\n"
     "first. Setup ends without changing anything.",
     "continue cancel exit", false, false},
    {5000, "Zelnar",
     "Zelnar brings a POSIX.2 shell with job control, command history and fc, and the\n"
     "commands and utilities of a POSIX system, to the Windows NT POSIX subsystem.",
     "", false, true},
    {6400, "Directory Not Usable",
     "The directory entered cannot be used: ${BadDirReason}.\n"
     "  Entered: ${BadDirEntry}\n"
     "Enter a full directory with its drive letter, such as C:\\Zelnar, apart from the\n"
     "directory setup copies the package from. No name in it may be empty, . or .., or\n"
     "hold a control character or one of \" * / : < > ? |.",
     "continue cancel exit", false, false},
    {7000, "Setup Complete",
     "The package is installed in ${InstallRootText}, on this host the directory\n"
     "${HostRootText}.\n"
     "Start its shell with:\n"
     "    ${StartText}",
     "", false, true},
};

// The table is static, so FDoDialogExt may keep the pointer across any number of prompts.
const dialogtemplate* finddialog(unsigned id) {
    for (const dialogtemplate& d : dialogs)
        if (d.id == id) return &d;
    return nullptr;
}

// The id is that of the dialog that asked; showhelp prints the result in place of the help
// template's own text.
const char* helptextfor(unsigned id) {
    switch (id) {
    case 100: return "Continue starts the installation; cancel or exit asks whether to leave setup.";
    case 200: return "Continue or cancel goes back to setup; exit ends it without installing.";
    case 300:
        return "The install directory receives bin, etc, pubs, share, lib, h, spool and tmp.\n"
               "Give a full directory with its drive letter, such as D:\\tools. Back or cancel\n"
               "shows the directory again; exit asks whether to leave setup.";
    default: return "No help is available for this dialog.";
    }
}

// The event of a button word, or null.
static const char* eventof(const char* word) {
    // Several spellings share one button: x, X and EXIT all come out as exit.
    static const struct {
        const char* word;
        const char* button;
        const char* event;
    } words[] = {
        {"continue", "continue", "CONTINUE"},
        {"c", "continue", "CONTINUE"},
        {"ok", "continue", "CONTINUE"},
        {"back", "back", "BACK"},
        {"b", "back", "BACK"},
        {"cancel", "cancel", "CANCEL"},
        {"exit", "exit", "EXIT"},
        {"x", "exit", "EXIT"},
        {"help", "help", "HELP"},
        {"h", "help", "HELP"},
        {"?", "help", "HELP"},
    };
    for (const auto& w : words)
        if (strcasecmp(w.word, word) == 0) return w.button;
    return nullptr;
}

// Only a whole word counts: in "continue back cancel", back is found at offset 9 with a space on
// each side, while a longer word containing it would not match.
static bool hasbutton(const dialogtemplate* tpl, const char* button) {
    size_t n = std::strlen(button);
    for (const char* p = tpl->buttons; (p = std::strstr(p, button)) != nullptr; p += n)
        if ((p == tpl->buttons || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

// Buttons common to every modal dialog: the answer names one of the dialog's
// buttons, "reactivate" (the frame was activated again) or "quit" (the frame is
// asked to quit). Returns false when the answer is no such word.
static bool buttonanswer(dialogcall* call) {
    const char* answer = call->answer;
    if (*answer == '\0') {   // the default button is the first one
        static char first[16];
        std::sscanf(call->tpl->buttons, "%15s", first);
        answer = first;
    }
    // The two frame words are tested before the buttons, so they work in dialogs whose template
    // does not list them.
    if (strcasecmp(answer, "reactivate") == 0) {
        call->event = "REACTIVATE";
        return true;
    }
    if (strcasecmp(answer, "quit") == 0) {
        // This only posts the request; the dialog still needs an event, or FDoDialogExt would ask
        // again.
        PostQuitMessage(0);
        call->event = "REACTIVATE";
        return true;
    }
    const char* button = eventof(answer);
    if (button == nullptr) return false;
    if (!hasbutton(call->tpl, button)) return true;   // a button this dialog lacks: ask again
    if (std::strcmp(button, "help") == 0)
        call->help = true;
    else if (std::strcmp(button, "continue") == 0)
        call->event = "CONTINUE";
    else if (std::strcmp(button, "back") == 0)
        call->event = "BACK";
    else if (std::strcmp(button, "cancel") == 0)
        call->event = "CANCEL";
    else
        call->event = "EXIT";
    return true;
}

// The result can be dropped here: an unknown word has set nothing in the call, which already means
// ask again.
static void FInfoDlgProc(dialogcall* call) {
    buttonanswer(call);
}

static void FInfo0DlgProc(dialogcall* call) {
    buttonanswer(call);
}

static void FQuitDlgProc(dialogcall* call) {
    buttonanswer(call);
}

// A line that is no button word is the directory typed; an empty line keeps
// the text shown.
static void FEditDlgProc(dialogcall* call) {
    // Taken before buttonanswer sees it. With text left null, FDoDialogExt stores the directory it
    // showed.
    if (*call->answer == '\0') {
        call->event = "CONTINUE";
        return;
    }
    if (!buttonanswer(call)) {
        // This points into the caller's answer string, so it must be copied before that string
        // goes; FDoDialogExt does so when it sets EditTextOut.
        call->text = call->answer;
        call->event = "CONTINUE";
    }
}

static void FHelpDlgProc(dialogcall* call) {
    call->event = "CONTINUE";
}

// An empty event is not the same as null and would end the dialog; FDoDialogExt returns for a
// modeless template before it calls a procedure.
static void FModelessDlgProc(dialogcall* call) {
    call->event = "";
}

// The export table holds one generic function type, so FDoDialogExt has to cast back to dialogproc
// before the call.
template <typename F> static FARPROC asproc(F f) {
    return reinterpret_cast<FARPROC>(f);
}

// The null pair ends the list, as internal.h declares the array without a size. A procedure must
// be entered here before its name can be found.
const exportentry dialogprocexports[] = {
    {"FEditDlgProc", asproc(FEditDlgProc)},
    {"FHelpDlgProc", asproc(FHelpDlgProc)},
    {"FInfo0DlgProc", asproc(FInfo0DlgProc)},
    {"FInfoDlgProc", asproc(FInfoDlgProc)},
    {"FModelessDlgProc", asproc(FModelessDlgProc)},
    {"FQuitDlgProc", asproc(FQuitDlgProc)},
    {nullptr, nullptr},
};
