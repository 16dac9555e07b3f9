/*
 * Gives FrameView a paint that draws nothing.
 */
#include "app/surface/canvas_widget.h"
#include "app/workbench/workbench.h"

void FrameView::paint() {}
