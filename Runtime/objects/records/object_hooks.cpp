#include "objects/records/object_hooks.h"

namespace velm {

ObjectHooks ObjectCalls = {};

}  // namespace velm
