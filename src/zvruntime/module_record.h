#pragma once

#include <array>
#include <atomic>

#include "zv/runtime/module.h"

/// The slots that `Module_GetStaticList_2_zv2` hands out. Valid before any static initialiser.
extern constinit std::array<std::atomic<void*>, Module::kSlotCount> g_module_record;
