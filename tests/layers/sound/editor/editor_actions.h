#pragma once
#include "app/keys/binding_rows.h"
