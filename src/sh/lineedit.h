// lineedit.h — the lines of an interactive shell read through libedit's editor (options
// emacs and vi): key bindings, prompts drawn by the editor, history recall, completion.
#pragma once
#include <string>
#include <vector>

bool editorwanted();                       // the next line from the terminal goes through the editor
int editorreadline(char* buf, int size);   // up to size bytes of the edited line: read(2)'s results
int editorlinepending();                   // part of the last edited line is still to be handed out
void editordropline();                     // an error abandoned the line: forget its rest
void editorsetup();                        // the options changed: give up the editor when unused

// Completion, apart from the editor so that it can be tested on its own.  `line` is the
// text before the cursor.  Returns 0 when nothing matches; otherwise `insert` gets what to
// add at the cursor (what the matching names share beyond the typed text), and when
// several names match, `list` gets them, sorted.  It allocates only on the heap: the editor runs while the lexer may
// be building a word on the stack.
int completeword(const std::string& line, std::string& insert, std::vector<std::string>& list);
