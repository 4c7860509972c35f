#include "translation-catalogues.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE names a function in the global namespace; it cannot be used
// from inside a namespace.
static void InitCatalogueResources() { Q_INIT_RESOURCE(loftra_translations); }

void initTranslationCatalogues() { InitCatalogueResources(); }
