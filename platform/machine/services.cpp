// The machine services, served by the attached machine. Without one they do nothing.
#include "hardware/services.h"

#include "platform/machine/machine.h"

namespace {
// Null until a machine is attached. Nothing here deletes the machine, so its owner must keep it
// alive while it is attached.
Machine* attached = nullptr;
}

// Replaces the earlier machine without telling it; null detaches, and the services go back to
// their fallbacks.
void AttachMachine(Machine* machine) { attached = machine; }
Machine* AttachedMachine() { return attached; }
