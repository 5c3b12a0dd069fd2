/*
 * Makes Linux builds compare paths case-sensitively, with '/' as the only separator.
 */
#include "services/folders/path_location.h"

PathRules platformPathRules() { return PathRules::Posix; }
