// The desktop application and the launcher take no options of their own:
// what is left on the command line once Qt has taken its own (-platform,
// -style, ...) is a mistake, refused before anything is touched. The
// windowed programs also check for a display before Qt would abort.
#ifndef LOFTRA_UI_COMMON_PROGRAM_ARGUMENTS_H
#define LOFTRA_UI_COMMON_PROGRAM_ARGUMENTS_H

// True when the application object left no argument. Otherwise writes one
// line naming the first one to standard error ("<program>: unknown argument
// '--x' (it takes no options)") and returns false. Call after the
// application object is made.
bool NoArgumentsLeft(const char* program);

// True when Qt has somewhere to put windows: a display in the environment
// (DISPLAY, WAYLAND_DISPLAY) or a platform chosen (QT_QPA_PLATFORM, a
// -platform argument). Otherwise writes one line to standard error
// ("<program>: no display to show its windows on ...") and returns false.
// Call before the application object is made: without a display Qt aborts
// inside it with a page of plug-in advice.
bool DisplayAvailable(const char* program, int argc, char** argv);

#endif  // LOFTRA_UI_COMMON_PROGRAM_ARGUMENTS_H
