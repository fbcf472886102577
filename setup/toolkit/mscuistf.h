// mscuistf.h — the package's dialog library: the templates and texts of the
// dialogs setup shows.
#pragma once

struct dialogtemplate {
    unsigned id;
    const char* title;
    const char* text;      // body; "%s" in an edit dialog's text stands for nothing
    const char* buttons;   // the answers it takes, e.g. "continue back exit help"
    bool edit;             // takes a line of text ("EditTextIn" / "EditTextOut")
    bool modeless;         // shown and left up; reads no answer
};

// The template of dialog id, or null.
const dialogtemplate* finddialog(unsigned id);
