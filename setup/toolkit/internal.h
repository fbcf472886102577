// internal.h — what the parts of the toolkit stand-in share among themselves.
#pragma once
#include "mscuistf.h"
#include "winapi.h"

// The program's own module (the frame's instance).
HMODULE frameinstance();

// One run of a dialog procedure on one answer.
struct dialogcall {
    const dialogtemplate* tpl;
    const char* answer;   // the line the user gave, without its newline
    const char* event;    // out: the event left in "DLGEVENT", or null for "ask again"
    const char* text;     // out: the text an edit dialog leaves in "EditTextOut", or null
    bool help;            // out: the user asked for the help dialog
};
using dialogproc = void (*)(dialogcall* call);

// Exports of mscuistf.dll: its dialog procedures by name.
extern const exportentry dialogprocexports[];

// Help text shown by dialog 900 for the dialog that asked.
const char* helptextfor(unsigned id);
