#pragma once

#include "zv/runtime/create_object.h"

namespace Object {

/// Whether a running module offers the class name, or its head.
bool IsClassOffered(Clsid class_id);

}  // namespace Object
