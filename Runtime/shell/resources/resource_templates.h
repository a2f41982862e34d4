// Translated copies of a module's resources: dialog templates (standard and
// extended), menu templates and string-table blocks, with every text passed
// through the module's translation. The readers check every read against the
// resource's size: a damaged template gives no copy, never an overrun.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/resources/resource_translator.h"

namespace velm {

// Each returns false (and leaves `out` unspecified) when the data is damaged.
bool RewriteDialogTemplate(CModuleResources& module, uint32_t id, const uint8_t* data, size_t size,
                           std::vector<uint8_t>& out);
// Standard and extended (version 1) menu templates.
bool RewriteMenuTemplate(CModuleResources& module, uint32_t id, const uint8_t* data, size_t size,
                         std::vector<uint8_t>& out);
// The string-table block `blockId` (strings (blockId - 1) x 16 onwards).
bool RewriteStringTable(CModuleResources& module, uint32_t blockId, const uint8_t* data, size_t size,
                        std::vector<uint8_t>& out);

// Gives `record` its translated copy (by the record's type; other types get a
// plain copy). Does nothing without a current translator or when the record
// has a copy already; leaves it without one when the data is damaged.
void TranslateResource(CResourceData& record, CModuleResources& module, const void* data, uint32_t size);

}  // namespace velm
