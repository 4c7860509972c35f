// The twenty translation catalogues of the string table, compiled into this
// library as uncompressed resources ":/<code>.qm" (":/deu.qm" for German).
#ifndef LOFTRA_LIBUI_TRANSLATION_CATALOGUES_H
#define LOFTRA_LIBUI_TRANSLATION_CATALOGUES_H

// Registers the catalogues' resources. A program calls it once, before it
// loads a catalogue: the linker leaves the resources of a static library out
// of a program that does not reach them through a call.
void initTranslationCatalogues();

#endif
