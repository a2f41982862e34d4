// A sub-application definition written for a test application: the record as
// the kind's data of an object with no other options.
#pragma once

#include <cstdint>

#include "app.h"
#include "definitions.h"
#include "kinds.h"

namespace velmtest {

// Adds the definition to `app` and returns its handle.
inline uint16_t AddSubApplication(velm::appwriter::Application& app,
                                  const velm::appwriter::SubApplicationRecord& record) {
  namespace aw = velm::appwriter;
  aw::ObjectData data;
  data.flags = 0;
  data.kindData = record.Encode(aw::TextForm::Wide);
  return app.AddDefinition(aw::kSubApplication, u"Sub", data.Encode(aw::TextForm::Wide));
}

}  // namespace velmtest
