#pragma once
#include "app/surface/surface.h"
