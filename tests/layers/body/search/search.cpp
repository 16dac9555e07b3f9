/*
 * Gives Workbench a find_tags that does nothing.
 */
#include "core/model.h"

void Workbench::find_tags() {}
