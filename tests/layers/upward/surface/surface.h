#pragma once
#include "app/workbench/workbench.h"
