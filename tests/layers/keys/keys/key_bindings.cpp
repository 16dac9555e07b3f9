#include "app/editor/editor_actions.h"
#include "app/keys/keymap.h"
