#pragma once
#include "app/kit/theme.h"
#include "core/model.h"
