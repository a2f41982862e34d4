// The test object plug-in (tests/plugins/tobj) in an application of the
// application-file writer: listed in slot 0, and a definition of its type
// whose edit data names no bank items.
#pragma once

#include <string>

#include "app.h"
#include "definitions.h"
#include "plugins/tobj/tobj.h"

namespace velmtest {

// Lists the plug-in and adds the definition of one of its objects, without
// parts of the runtime's; its handle.
inline uint16_t AddTobjDefinition(velm::appwriter::Application& app) {
  namespace aw = velm::appwriter;
  aw::ExtensionEntry entry;
  entry.name = std::u16string(u"tobj");
  app.extensions->entries = {entry};
  TobjEdit edit = {};
  edit.Size = sizeof edit;
  edit.Images[0] = edit.Images[1] = edit.Font = 0xFFFF;
  aw::ObjectData object;
  object.flags = 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&edit);
  object.editData = aw::Bytes(bytes, bytes + sizeof edit);
  return app.AddDefinition(32, u"Plug-in", object.Encode(app.text));
}

}  // namespace velmtest
