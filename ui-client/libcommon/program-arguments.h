// The desktop application and the launcher take no options of their own:
// what is left on the command line once Qt has taken its own (-platform,
// -style, ...) is a mistake, refused before anything is touched.
#ifndef LOFTRA_UI_COMMON_PROGRAM_ARGUMENTS_H
#define LOFTRA_UI_COMMON_PROGRAM_ARGUMENTS_H

// True when the application object left no argument. Otherwise writes one
// line naming the first one to standard error ("<program>: unknown argument
// '--x' (it takes no options)") and returns false. Call after the
// application object is made.
bool NoArgumentsLeft(const char* program);

#endif  // LOFTRA_UI_COMMON_PROGRAM_ARGUMENTS_H
