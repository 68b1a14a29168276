#pragma once

#include "zv/system/notification_source.h"

namespace Win32 {

/// The service runner's source in a service, else a new one on the message monitor's window.
FacePtr<RawSystemNotificationSource> ChooseRawSource();

}  // namespace Win32
